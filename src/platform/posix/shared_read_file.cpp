/*
 * Opens a regular file once and serves reads from that one descriptor, either in order through its
 * file position or at an offset that leaves the position alone. Both reads need a constructor that
 * ended without an error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared_read_file.h"
#include "platform/posix/regular_file.h"

namespace dunmarr::platform {

SharedReadFile::SharedReadFile(const std::filesystem::path& path, std::error_code& ec) {
    const int fd = posix::open_regular(AT_FDCWD, path.c_str(), O_RDONLY, false, ec);
    // ec is already set; handle_ stays -1, so the destructor closes nothing.
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle_ = fd;
    ec.clear();
}

SharedReadFile::~SharedReadFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t SharedReadFile::read(void* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        // EINTR means a signal came before any byte was read, so the call is simply repeated; a
        // short count is returned as it is.
        if (errno != EINTR) {
            ec.assign(errno, std::system_category());
            return 0;
        }
    }
}

std::size_t SharedReadFile::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                                   std::error_code& ec) {
    ec.clear();
    for (;;) {
        const ssize_t got =
            ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            ec.assign(errno, std::system_category());
            return 0;
        }
    }
}

}  // namespace dunmarr::platform
