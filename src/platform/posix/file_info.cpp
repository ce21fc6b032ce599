/*
 * Turns the system's stat result into a FileInfo. The conversion takes a stat that is already
 * filled in, so a lookup by path and one through an open descriptor can share it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/file_info.h"
#include "platform/posix/regular_file.h"

namespace dunmarr::platform {

namespace posix {

std::uint64_t nanoseconds_since_1970(const timespec& t) {
    constexpr std::uint64_t kPerSecond = 1'000'000'000;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (t.tv_sec < 0) return 0;
    const auto seconds = static_cast<std::uint64_t>(t.tv_sec);
    const auto nanoseconds = static_cast<std::uint64_t>(t.tv_nsec);
    // Tested before multiplying, so that a time too large for 64 bits becomes the maximum instead
    // of wrapping round to a small one.
    if (seconds > (kMax - nanoseconds) / kPerSecond) return kMax;
    return seconds * kPerSecond + nanoseconds;
}

FileInfo info_of(const struct stat& st) {
    // Anything but a regular file gives size and time 0, though the query itself succeeded.
    if (!S_ISREG(st.st_mode)) return {};
    return {.regular = true,
            .size = static_cast<std::uint64_t>(st.st_size),
            .modified = nanoseconds_since_1970(st.st_mtim)};
}

}  // namespace posix

FileInfo file_info(const std::filesystem::path& path, std::error_code& ec) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    ec.clear();
    return posix::info_of(st);
}

}  // namespace dunmarr::platform
