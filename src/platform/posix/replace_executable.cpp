// Replacing the running executable: a rename over its path (the running image
// keeps its own inode), with a copy next to it when the new file lies on
// another file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/executable.h"

namespace dunmarr::platform {

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Writes the file's data to the disk; a failure to open or sync is the error.
std::error_code sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code ec;
    if (::fsync(fd) != 0) ec = last_error();
    ::close(fd);
    return ec;
}

// Copies `from` into a new file `to` (replacing one of that name) with the
// given mode, synced before it is closed.
std::error_code copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to,
                                 mode_t mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return last_error();
    ::unlink(to.c_str());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0) {
        const auto ec = last_error();
        ::close(in);
        return ec;
    }
    std::error_code ec;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ec = last_error();
            break;
        }
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ec = last_error();
                break;
            }
            put += n;
        }
        if (ec) break;
    }
    if (!ec && ::fchmod(out, mode) != 0) ec = last_error();
    if (!ec && ::fsync(out) != 0) ec = last_error();
    if (::close(out) != 0 && !ec && errno != EINTR) ec = last_error();
    ::close(in);
    if (ec) ::unlink(to.c_str());
    return ec;
}

}  // namespace

std::error_code replace_executable(const std::filesystem::path& executable,
                                   const std::filesystem::path& new_file, std::stop_token) {
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0) return last_error();
    const mode_t mode = st.st_mode & 0777;
    const std::filesystem::path folder = executable.parent_path();

    if (::chmod(new_file.c_str(), mode) != 0) return last_error();
    if (auto ec = sync_path(new_file, O_RDONLY)) return ec;
    if (::rename(new_file.c_str(), executable.c_str()) != 0) {
        if (errno != EXDEV) return last_error();
        std::filesystem::path sibling = executable;
        sibling += ".new";
        if (auto ec = copy_file_synced(new_file, sibling, mode)) return ec;
        if (::rename(sibling.c_str(), executable.c_str()) != 0) {
            const auto ec = last_error();
            ::unlink(sibling.c_str());
            return ec;
        }
    }
    // The rename itself reaches the disk with the folder's entry.
    sync_path(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    return {};
}

void remove_replaced_executables(const std::filesystem::path&) {}

}  // namespace dunmarr::platform
