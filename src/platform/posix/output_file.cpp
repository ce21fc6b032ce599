/*
 * Writes and reads a file through one descriptor, which posix::open_regular supplies and the
 * object owns until close or destruction. The mode fixes the open flags and so which later calls
 * can work. write moves along the file's own position, while write_at and read_at carry their
 * offset with them and leave that position alone. Transfers loop over partial results and repeat a
 * call that a signal interrupted. After a failed open or a close handle_ is negative, and the
 * calls that take ec then report a bad descriptor, except close, which does nothing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder.h"
#include "platform/output_file.h"
#include "platform/posix/regular_file.h"

namespace dunmarr::platform {

namespace {
// Update has no O_CREAT, so a missing file is an error, and it is the one mode opened for reading,
// which read_at needs.
int output_flags(OutputFile::Mode mode) {
    switch (mode) {
        case OutputFile::Mode::Truncate:
            return O_WRONLY | O_CREAT | O_TRUNC;
        case OutputFile::Mode::Append:
            return O_WRONLY | O_CREAT | O_APPEND;
        case OutputFile::Mode::Update:
            break;
    }
    return O_RDWR;
}

std::error_code bad_handle() {
    return std::make_error_code(std::errc::bad_file_descriptor);
}
}  // namespace

// AT_FDCWD makes a relative path start at the current folder, as a plain open would.
OutputFile::OutputFile(const std::filesystem::path& path, Mode mode, std::error_code& ec) {
    handle_ = posix::open_regular(AT_FDCWD, path.c_str(), output_flags(mode), false, ec);
}

OutputFile::OutputFile(const Folder& folder, const std::filesystem::path& name, Mode mode,
                       std::error_code& ec) {
    handle_ = posix::open_regular(static_cast<int>(folder.handle()), name.c_str(),
                                  output_flags(mode), true, ec);
}

OutputFile::~OutputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void OutputFile::write(const void* data, std::size_t size, std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(static_cast<int>(handle_), p, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            ec.assign(errno, std::system_category());
            return;
        }
        // A write may take only part: if 4 of 10 bytes went out, the next turn starts at byte 4
        // with 6 left.
        p += put;
        size -= static_cast<std::size_t>(put);
    }
}

// For Update mode: on Linux a file opened with O_APPEND gets the data at its end, whatever the
// offset.
void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size,
                          std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) return void(ec = bad_handle());
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put =
            ::pwrite(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            ec.assign(errno, std::system_category());
            return;
        }
        p += put;
        offset += static_cast<std::uint64_t>(put);
        size -= static_cast<std::size_t>(put);
    }
}

std::size_t OutputFile::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                                std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) return ec = bad_handle(), 0;
    char* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(static_cast<int>(handle_), p + got, size - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            ec.assign(errno, std::system_category());
            // Bytes read before the error are not counted, though the buffer may already hold
            // them.
            return 0;
        }
        // End of file: asking for 20 bytes at offset 90 of a 100-byte file reads 10, then 0, and
        // returns 10 with ec clear.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Growing fills the new part with zeros; shrinking drops what lies beyond size.
void OutputFile::resize(std::uint64_t size, std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) return void(ec = bad_handle());
    while (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) {
        if (errno == EINTR) continue;
        ec.assign(errno, std::system_category());
        return;
    }
}

std::uint64_t OutputFile::size(std::error_code& ec) const {
    ec.clear();
    struct stat st {};
    if (handle_ < 0) return ec = bad_handle(), 0;
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        ec.assign(errno, std::system_category());
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

// fdatasync covers the contents and the size needed to read them back, but not the file's name in
// its folder, which Folder::sync writes out.
void OutputFile::sync(std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    while (::fdatasync(static_cast<int>(handle_)) != 0) {
        if (errno == EINTR) continue;
        ec.assign(errno, std::system_category());
        return;
    }
}

void OutputFile::start_writeback() {
#ifdef __linux__
    // Offset 0 with length 0 means the whole file. The result is dropped, because this is only a
    // hint and sync reports real failures.
    if (handle_ >= 0)
        (void)::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// The enumerators of perms have the POSIX octal values, so 0755 passes through the cast unchanged.
// Unlike the mode given at creation, fchmod ignores the umask.
void OutputFile::set_permissions(std::filesystem::perms perms, std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    if (::fchmod(static_cast<int>(handle_), static_cast<mode_t>(perms)) != 0)
        ec.assign(errno, std::system_category());
}

void OutputFile::close(std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) return;
    const int fd = static_cast<int>(handle_);
    // Cleared before the close, so that the destructor cannot close the same number again after
    // the system has given it to another file.
    handle_ = -1;
    // Linux releases the descriptor even when close reports an error; never retry.
    if (::close(fd) != 0 && errno != EINTR) ec.assign(errno, std::system_category());
}

}  // namespace dunmarr::platform
