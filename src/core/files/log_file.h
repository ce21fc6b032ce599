// The launcher's own log: each diagnostic line, with the time it was written,
// appended to a file in the player's per-user folder, for the player (and
// whoever helps them) to read after the fact. A program of the GUI subsystem
// has no standard error to read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace dunmarr {

inline constexpr std::uint64_t kLogLimit = 1 << 20;

// Lines appended to `path`. Before a line would take the file past `limit`
// bytes, the file becomes "<name>.1" (replacing the one before), so the log
// and its predecessor take at most about twice the limit. The folder is created
// when missing; a link in the file's place is refused. Writing a log must never
// stop the launcher: failures are ignored. Safe to use from any thread.
class LogFile {
public:
    explicit LogFile(std::filesystem::path path, std::uint64_t limit = kLogLimit);

    // Appends "<UTC time> <line>" and a line feed when `line` has none.
    void append(std::string_view line);

    const std::filesystem::path& path() const { return path_; }

private:
    std::mutex mutex_;
    const std::filesystem::path path_;
    const std::uint64_t limit_;
};

}  // namespace dunmarr
