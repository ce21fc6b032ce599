// What the file system tells about a path: kind, size and last-write time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace dunmarr::platform {

// What one metadata query of a path (following links) tells.
struct FileInfo {
    bool regular = false;        // a regular file (not a folder, device, pipe, …)
    std::uint64_t size = 0;      // bytes
    std::uint64_t modified = 0;  // last-write time, nanoseconds since 1970-01-01 UTC; 0 before
};

// One query of the file system (stat on POSIX). ec is set when the path cannot
// be queried (missing, no access).
FileInfo file_info(const std::filesystem::path& path, std::error_code& ec);

}  // namespace dunmarr::platform
