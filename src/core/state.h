// The known-good file records kept in the game folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace dunmarr {

// What the launcher saw of a known-good file.
struct FileRecord {
    std::string hash;           // SHA-256, 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // last-write time, nanoseconds since 1970 (0 before)
    bool operator==(const FileRecord&) const = default;
};

// True when the game folder holds the state file as a regular file.
bool state_exists(const std::filesystem::path& game_dir);

}  // namespace dunmarr
