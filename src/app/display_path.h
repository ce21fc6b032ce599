// Engine strings (UTF-8), paths and native strings as text for the window.
#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace dunmarr::app {

// Anything that is not valid UTF-8 becomes U+FFFD.
inline QString utf8_text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Anything that is not valid Unicode becomes U+FFFD.
inline QString display_text(const std::string& native) {
    return utf8_text(native);
}
inline QString display_text(const std::wstring& native) {
    return QString::fromStdWString(native);
}
inline QString display_path(const std::filesystem::path& path) {
    return display_text(path.native());
}

}  // namespace dunmarr::app
