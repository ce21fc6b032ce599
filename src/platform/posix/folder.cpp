/*
 * Works on a folder through an open descriptor, so that its entries are still reached after the
 * folder's path is renamed or replaced. Deleting a tree is a recursion between remove_entry and
 * empty_folder, which look at entries without following links and go deeper through
 * open_folder_entry, as subfolder does for each step down. posix::open_regular opens files
 * relative to such a descriptor and checks their type before it truncates them. A Folder owns its
 * descriptor: moving hands it over and leaves -1 behind, which the destructor skips.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/refusal.h"
#include "platform/posix/regular_file.h"

namespace dunmarr::platform {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// The entry `name` of dir as a folder, never through a link.
int open_folder_entry(int dir, const char* name, std::error_code& ec) {
    const int fd = ::openat(dir, name, kDirectoryFlags);
    if (fd >= 0) return fd;
    // Saved here because the fstatat below may overwrite errno, and this is the error to report
    // when the entry turns out not to be a link.
    const int error = errno;
    // O_NOFOLLOW|O_DIRECTORY on a link may report "not a directory": tell the truth.
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        ec = make_error_code(Refusal::Link);
    else
        ec = posix::errno_code(error, true);
    return -1;
}

// Removes everything inside the folder dir (closed on return).
bool empty_folder(int dir, std::error_code& ec);

// Removes one entry of any kind. A link is unlinked itself and its target left alone; a folder
// must be emptied first, because AT_REMOVEDIR takes only an empty one. Each level of folders keeps
// one descriptor open during the recursion. The first failure stops it with ec set, and what was
// removed by then stays removed.
bool remove_entry(int dir, const char* name, std::error_code& ec) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ec.assign(errno, std::system_category());
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // If the entry has become a link since the fstatat, this open refuses it instead of
        // emptying the link's target.
        const int sub = open_folder_entry(dir, name, ec);
        if (sub < 0 || !empty_folder(sub, ec)) return false;
        if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) {
            ec.assign(errno, std::system_category());
            return false;
        }
        return true;
    }
    if (::unlinkat(dir, name, 0) != 0) {
        ec.assign(errno, std::system_category());
        return false;
    }
    return true;
}

bool empty_folder(int dir, std::error_code& ec) {
    // On success the stream owns dir, and closedir releases it; only when this fails must dir be
    // closed directly.
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ec.assign(errno, std::system_category());
        ::close(dir);
        return false;
    }
    bool ok = true;
    // Entries are removed while the listing is read; read it again until it
    // is empty, so that nothing is skipped.
    for (bool removed = true; ok && removed;) {
        removed = false;
        ::rewinddir(listing);
        for (;;) {
            // readdir returns null both at the end and on an error. Only errno tells them apart,
            // so it is zeroed before each call, also because remove_entry may have left a value in
            // it.
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry) {
                if (errno != 0) {
                    ec.assign(errno, std::system_category());
                    ok = false;
                }
                break;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (!remove_entry(::dirfd(listing), name.c_str(), ec)) {
                ok = false;
                break;
            }
            removed = true;
        }
    }
    ::closedir(listing);
    return ok;
}

}  // namespace

namespace posix {

// ELOOP stands for a refused link only when the open used O_NOFOLLOW. Without that flag it means
// too many links on the way and is passed on as the system's error.
std::error_code errno_code(int error, bool no_follow) {
    if (no_follow && error == ELOOP) return make_error_code(Refusal::Link);
    return {error, std::system_category()};
}

// Returns an owned descriptor of a regular file, or -1 with ec set. O_TRUNC is taken out of the
// flags and done by ftruncate after the type check, so that O_WRONLY | O_CREAT | O_TRUNC reaches
// openat without its last flag. O_NONBLOCK keeps the open from waiting for the other end of a
// pipe. The mode 0644 counts only for a file created here and is reduced by the umask.
int open_regular(int dir, const char* name, int flags, bool no_follow, std::error_code& ec) {
    const bool truncate = (flags & O_TRUNC) != 0;
    flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
    int fd = -1;
    do {
        fd = ::openat(dir, name, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A pipe opened for writing without a reader answers ENXIO at once.
        ec = errno == ENXIO ? make_error_code(Refusal::NotRegular) : errno_code(errno, no_follow);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ec = S_ISREG(st.st_mode) ? std::error_code(errno, std::system_category())
                                 : make_error_code(Refusal::NotRegular);
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file. An empty file
    // is not truncated: ext4 takes a truncation to zero for a file being
    // replaced in place and writes its data out when it is closed.
    if (truncate && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        ec.assign(errno, std::system_category());
        ::close(fd);
        return -1;
    }
    ec.clear();
    return fd;
}

}  // namespace posix

// Links are followed here, the last component included, unlike in kDirectoryFlags. handle_ is set
// only when the open succeeds.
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
    if (handle_ >= 0) ::close(fd_of(handle_));
}

// Built from the device and inode numbers, for example "device 2049 inode 12", so that two paths
// to one folder give the same text. Empty when ec is set.
std::string Folder::identity(std::error_code& ec) const {
    struct stat st {};
    if (::fstat(fd_of(handle_), &st) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    ec.clear();
    return "device " + std::to_string(static_cast<std::uint64_t>(st.st_dev)) + " inode " +
           std::to_string(static_cast<std::uint64_t>(st.st_ino));
}

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
    // Without this test, assigning a folder to itself would close the descriptor and then keep its
    // number.
    if (this != &other) {
        if (handle_ >= 0) ::close(fd_of(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

// Walks down one component at a time: for "a/b" it opens a from a duplicate of this descriptor,
// closes the duplicate, opens b from a and closes a. No component may be a link. An empty path
// gives a duplicate of this folder. Folders created before a later step fails are left in place.
Folder Folder::subfolder(const std::filesystem::path& relative, bool create,
                         std::error_code& ec) const {
    ec.clear();
    // A duplicate, so that the loop can close current at each step without closing this folder's
    // own descriptor.
    int current = ::fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        ec.assign(errno, std::system_category());
        return Folder(-1);
    }
    for (const auto& part : relative) {
        const std::string name = part.string();
        // Refuses whatever could leave this folder or stay in place: "/x" begins with the part
        // "/", and "a/" ends with an empty part, so both give invalid_argument.
        if (name.empty() || name == "." || name == ".." || name == "/") {
            ::close(current);
            ec = std::make_error_code(std::errc::invalid_argument);
            return Folder(-1);
        }
        // EEXIST is no failure yet: if the existing entry is not a folder, the open below reports
        // it.
        if (create && ::mkdirat(current, name.c_str(), 0755) != 0 && errno != EEXIST) {
            ec.assign(errno, std::system_category());
            ::close(current);
            return Folder(-1);
        }
        const int next = open_folder_entry(current, name.c_str(), ec);
        ::close(current);
        if (next < 0) return Folder(-1);
        current = next;
    }
    return Folder(current);
}

// Flag 0 follows a link to its target; entry_info describes the link itself.
FileInfo Folder::file_info(const std::string& relative, std::error_code& ec) const {
    struct stat st {};
    if (::fstatat(fd_of(handle_), relative.c_str(), &st, 0) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    ec.clear();
    return posix::info_of(st);
}

FileInfo Folder::entry_info(const std::filesystem::path& name, std::error_code& ec) const {
    struct stat st {};
    if (::fstatat(fd_of(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    ec.clear();
    return posix::info_of(st);
}

// An existing file named to is replaced in one step. The stop token is not looked at, since there
// is only one system call to make.
void Folder::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& ec, std::stop_token) const {
    ec.clear();
    if (::renameat(fd_of(handle_), from.c_str(), fd_of(handle_), to.c_str()) != 0)
        ec.assign(errno, std::system_category());
}

// Nothing is copied: both folders must be on the same file system, otherwise renameat fails with
// EXDEV and the entry stays where it was.
void Folder::move_to(const std::filesystem::path& from, const Folder& target,
                     const std::filesystem::path& to, std::error_code& ec, std::stop_token) const {
    ec.clear();
    if (::renameat(fd_of(handle_), from.c_str(), fd_of(target.handle_), to.c_str()) != 0)
        ec.assign(errno, std::system_category());
}

void Folder::remove_file(const std::filesystem::path& name, std::error_code& ec,
                         std::stop_token) const {
    ec.clear();
    if (::unlinkat(fd_of(handle_), name.c_str(), 0) != 0) ec.assign(errno, std::system_category());
}

// The stop token is not looked at, so the removal runs until it is done or hits its first error. A
// missing name is an error too.
void Folder::remove_tree(const std::filesystem::path& name, std::error_code& ec,
                         std::stop_token) const {
    ec.clear();
    remove_entry(fd_of(handle_), name.c_str(), ec);
}

void Folder::remove_empty_folder(const std::filesystem::path& name, std::error_code& ec,
                                 std::stop_token) const {
    ec.clear();
    // unlinkat takes a link to a folder for "not a directory": tell the truth.
    if (::unlinkat(fd_of(handle_), name.c_str(), AT_REMOVEDIR) == 0) return;
    const int error = errno;
    struct stat st {};
    if (error == ENOTDIR &&
        ::fstatat(fd_of(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        ec = make_error_code(Refusal::Link);
    else
        ec.assign(error, std::system_category());
}

std::vector<std::filesystem::path> Folder::names(std::error_code& ec) const {
    std::vector<std::filesystem::path> names;
    // A listing of its own, so that this folder's descriptor keeps no position.
    const int dir = ::openat(fd_of(handle_), ".", kDirectoryFlags);
    if (dir < 0) {
        ec.assign(errno, std::system_category());
        return names;
    }
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ec.assign(errno, std::system_category());
        ::close(dir);
        return names;
    }
    ec.clear();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) ec.assign(errno, std::system_category());
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    // A partial listing is dropped, so that a caller cannot take it for the whole folder.
    if (ec) names.clear();
    return names;
}

// Syncing a folder makes its entries durable, such as a name just created or renamed; the contents
// of the files need a sync of their own.
void Folder::sync(std::error_code& ec) const {
    ec.clear();
    if (::fsync(fd_of(handle_)) != 0) ec.assign(errno, std::system_category());
}

// Writes out the whole file system the folder is on, not just this folder.
void Folder::sync_file_system(std::error_code& ec) const {
    ec.clear();
    if (::syncfs(fd_of(handle_)) != 0) ec.assign(errno, std::system_category());
}

bool file_system_sync_available() { return true; }

bool held_by_another_program(const std::error_code&) { return false; }

// Counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096 bytes
// give 4096000. Both factors are widened first, so that the product is computed in 64 bits. A full
// disk also gives 0; only ec tells it from a failure.
std::uint64_t Folder::free_space(std::error_code& ec) const {
    struct statvfs st {};
    if (::fstatvfs(fd_of(handle_), &st) != 0) {
        ec.assign(errno, std::system_category());
        return 0;
    }
    ec.clear();
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace dunmarr::platform
