// Conversions between UTF-8 and the UTF-16 of the Windows API, shared by the
// win32 implementations of the platform headers.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dunmarr::platform::win32 {

// UTF-16 of UTF-8 text; invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-8 of UTF-16 text; nullopt when it holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view wide);

// The path in the system's long form, which no length limit of 260
// characters applies to: made absolute and normal by the system's rules,
// then "\\?\C:\…" or "\\?\UNC\server\share\…". A path already in that
// form, or a device path ("\\.\…"), is returned as it is.
std::filesystem::path long_path(const std::filesystem::path& path);

// The calling thread's last Windows error as an error code.
inline std::error_code last_error() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace dunmarr::platform::win32
