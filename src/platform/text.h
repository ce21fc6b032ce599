// Text as the operating system has it: its native strings, UTF-8 checks and
// paths as text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dunmarr::platform {

// Native string of the operating system: bytes on POSIX, UTF-16 on Windows.
using OsString = std::filesystem::path::string_type;

// Whether bytes are strict UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// A path as UTF-8 text for messages: the bytes as they are on POSIX; on Windows
// the UTF-16 converted, anything that is not valid Unicode becoming U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Whether text names an absolute path by the system's rule ("/" first on Linux).
bool is_absolute_path_text(const std::string& text);

}  // namespace dunmarr::platform
