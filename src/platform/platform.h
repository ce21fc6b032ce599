// Operating-system facilities the launcher needs, one declaration each.
// posix/ and win32/ hold the implementations; CMake picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dunmarr::platform {

// Native string of the operating system: bytes on POSIX, UTF-16 on Windows.
using OsString = std::filesystem::path::string_type;

// The value of an environment variable as the system stores it; nullopt when unset.
std::optional<OsString> env_raw(const char* name);

// The value of an environment variable as Unicode (UTF-8); nullopt when unset
// or when the value is not valid Unicode.
std::optional<std::string> env_unicode(const char* name);

// The argument list, program name first, exactly as given (need not be valid
// Unicode). On POSIX it is argv; on Windows the raw command line is split instead.
std::vector<OsString> raw_arguments(int argc, char** argv);

// Full path of the running executable; nullopt when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// Where a new installation goes by default: "~/Games/DunMarr" on Linux,
// "%SystemDrive%\Games\DunMarr" on Windows (product_name is the last component).
std::filesystem::path default_install_location(const std::string& product_name);

// Whether text names an absolute path by the system's rule ("/" first on Linux).
bool is_absolute_path_text(const std::string& text);

// The user's preferred interface languages, most preferred first, as the system
// names them ("fr-BE", "pl_PL.UTF-8", "de"); empty when the system tells none.
// POSIX: the entries of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG.
// Windows: GetUserPreferredUILanguages.
std::vector<std::string> preferred_ui_languages();

// A file opened for reading that other programs may read, write and delete meanwhile.
class SharedReadFile {
public:
    SharedReadFile(const std::filesystem::path& path, std::error_code& ec);
    ~SharedReadFile();
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;

    // Reads up to size bytes; returns 0 at the end of the file or on error (ec set).
    std::size_t read(void* buffer, std::size_t size, std::error_code& ec);

private:
    std::intptr_t handle_ = -1;
};

}  // namespace dunmarr::platform

namespace dunmarr::platform {

// A file opened for writing, created when missing; either truncated or
// positioned at its end. Closing (or destroying) it keeps what was written.
class OutputFile {
public:
    enum class Mode { Truncate, Append };

    OutputFile(const std::filesystem::path& path, Mode mode, std::error_code& ec);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all size bytes; on failure ec is set and part of them may be written.
    void write(const void* data, std::size_t size, std::error_code& ec);
    // Closes the file, reporting a failure the system only shows at closing.
    void close(std::error_code& ec);

private:
    std::intptr_t handle_ = -1;
};

}  // namespace dunmarr::platform
