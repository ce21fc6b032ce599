// A path or native string as text for the window.
#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace dunmarr::app {

// Anything that is not valid Unicode becomes U+FFFD.
inline QString display_text(const std::string& native) { return QString::fromUtf8(native); }
inline QString display_text(const std::wstring& native) { return QString::fromStdWString(native); }
inline QString display_path(const std::filesystem::path& path) { return display_text(path.native()); }

}  // namespace dunmarr::app
