// One launcher per game folder: a lock that lives as long as the process that
// took it, and that a second launcher or dunmarr-cli sync for the same folder
// cannot take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace dunmarr::platform {

class InstanceLock {
public:
    // No lock at all: not held, no requests.
    InstanceLock() = default;
    // Takes the lock of the game folder `game_dir` (created when missing),
    // named after the folder's identity (Folder::identity), so that every
    // spelling of its path (a link, another case, a relative path) meets the
    // same lock. POSIX: an exclusive lock on the folder itself, requests
    // through the named pipe "<request_folder>/dunmarr-<id>.fifo" (the folder
    // is created when missing; no requests when it is empty); Windows: a
    // named mutex of the signed-in session ("Local\dunmarr-<id>"), requests
    // through the event "Local\dunmarr-<id>-show". <id> is 32 hexadecimal
    // digits of the SHA-256 of the identity. The system ends the lock with
    // the process, also after a crash. held() is false when another process
    // holds it; ec is set when the lock could not be asked for at all.
    InstanceLock(const std::filesystem::path& game_dir,
                 const std::filesystem::path& request_folder, std::error_code& ec);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return held_; }

    // Without held(): asks the launcher holding the lock to show its window;
    // false when it cannot be reached.
    bool ask_holder_to_show() const;

    // With held(): what becomes ready when a later launcher asks this one to
    // show its window. POSIX: a descriptor that turns readable (then call
    // take_requests); Windows: an auto-reset event that is set. -1 when the
    // requests cannot be received.
    std::intptr_t requests() const { return requests_; }
    // Takes the requests that made requests() ready.
    void take_requests() const;

private:
    std::intptr_t handle_ = -1;    // the locked folder's descriptor or the mutex's HANDLE
    std::intptr_t requests_ = -1;  // the request pipe's descriptor or the event's HANDLE
    std::filesystem::path channel_;  // POSIX: the request pipe
    std::wstring event_name_;        // Windows: the request event
    bool held_ = false;
};

// The lock's name for a folder identity: product::kId ("dunmarr"), "-" and 32
// hexadecimal digits.
std::string instance_lock_name(std::string_view identity);

// Lets whichever process the user turns to next (the launcher already running)
// bring its window to the front; Windows only grants that to the process that
// has the foreground.
void allow_foreground_to_others();

}  // namespace dunmarr::platform
