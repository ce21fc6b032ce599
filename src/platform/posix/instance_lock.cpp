#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/folder.h"

namespace dunmarr::platform {

InstanceLock::InstanceLock(const std::filesystem::path& game_dir,
                           const std::filesystem::path& request_folder, std::error_code& ec) {
    std::filesystem::create_directories(game_dir, ec);
    if (ec) return;
    std::string name;
    {
        // The folder itself carries the lock: no file of the lock's own in
        // it, and no spelling of its path that misses it. The descriptor is
        // not inherited by the programs the launcher starts, so the game
        // holds no lock.
        const Folder folder(game_dir, ec);
        if (ec) return;
        name = instance_lock_name(folder.identity(ec));
        if (ec) return;
        const int fd = ::fcntl(static_cast<int>(folder.handle()), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            ec.assign(errno, std::system_category());
            return;
        }
        handle_ = fd;
    }
    if (!request_folder.empty()) channel_ = request_folder / (name + ".fifo");
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) ec.assign(errno, std::system_category());
        return;
    }
    held_ = true;
    if (channel_.empty()) return;
    std::error_code made;
    std::filesystem::create_directories(request_folder, made);
    if (made) return;
    // Read and write, so that the pipe never reports its end while no one writes.
    if (::mkfifo(channel_.c_str(), 0600) != 0 && errno != EEXIST) return;
    const int channel = ::open(channel_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (channel < 0) return;
    struct stat st {};
    if (::fstat(channel, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(channel);
        return;
    }
    requests_ = channel;
}

InstanceLock::~InstanceLock() {
    if (requests_ != -1) ::close(static_cast<int>(requests_));
    // Closing the descriptor ends the lock; the file itself stays in the folder.
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool InstanceLock::ask_holder_to_show() const {
    if (held_ || channel_.empty()) return false;
    // No one reading (ENXIO) or not a pipe: nothing to ask.
    const int channel = ::open(channel_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (channel < 0) return false;
    struct stat st {};
    const bool sent = ::fstat(channel, &st) == 0 && S_ISFIFO(st.st_mode) &&
                      ::write(channel, "s", 1) == 1;
    ::close(channel);
    return sent;
}

void InstanceLock::take_requests() const {
    if (requests_ == -1) return;
    char buffer[64];
    // Reads until the non-blocking pipe is empty, so several waiting requests are taken as one.
    while (::read(static_cast<int>(requests_), buffer, sizeof buffer) > 0) {
    }
}

void allow_foreground_to_others() {}

}  // namespace dunmarr::platform
