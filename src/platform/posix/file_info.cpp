#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform.h"

namespace dunmarr::platform {

namespace {

// Nanoseconds since 1970 as an unsigned count: 0 before 1970, the largest
// value past what 64 bits hold (the year 2554).
std::uint64_t nanoseconds_since_1970(const timespec& t) {
    constexpr std::uint64_t kPerSecond = 1'000'000'000;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (t.tv_sec < 0) return 0;
    const auto seconds = static_cast<std::uint64_t>(t.tv_sec);
    const auto nanoseconds = static_cast<std::uint64_t>(t.tv_nsec);
    if (seconds > (kMax - nanoseconds) / kPerSecond) return kMax;
    return seconds * kPerSecond + nanoseconds;
}

FileInfo info_of(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return {};
    return {.regular = true,
            .size = static_cast<std::uint64_t>(st.st_size),
            .modified = nanoseconds_since_1970(st.st_mtim)};
}

}  // namespace

FileInfo file_info(const std::filesystem::path& path, std::error_code& ec) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    ec.clear();
    return info_of(st);
}

Folder::Folder(const std::filesystem::path& path, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ec.assign(errno, std::system_category());
        return;
    }
    handle_ = fd;
    ec.clear();
}

Folder::~Folder() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

FileInfo Folder::file_info(const std::string& relative, std::error_code& ec) const {
    struct stat st {};
    if (::fstatat(static_cast<int>(handle_), relative.c_str(), &st, 0) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    ec.clear();
    return info_of(st);
}

}  // namespace dunmarr::platform
