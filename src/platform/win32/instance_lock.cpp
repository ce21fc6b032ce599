/*
 * Finds out whether this process is the first in the session to lock a game folder: the one that
 * creates a named mutex is the holder. The holder also creates a named event, which a later
 * instance sets to ask it to show itself.
 */
#include <windows.h>

#include "platform/folder.h"
#include "platform/instance_lock.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

InstanceLock::InstanceLock(const std::filesystem::path& game_dir, const std::filesystem::path&,
                           std::error_code& ec) {
    std::filesystem::create_directories(game_dir, ec);
    if (ec) return;
    std::string identity;
    {
        // The name comes from the folder's volume and file index, so two spellings of one path
        // meet in one lock.
        const Folder folder(game_dir, ec);
        if (ec) return;
        identity = folder.identity(ec);
        if (ec) return;
    }
    const std::wstring full = L"Local\\" + win32::to_wide(instance_lock_name(identity));
    event_name_ = full + L"-show";
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, full.c_str());
    if (mutex == nullptr) {
        ec = win32::last_error();
        return;
    }
    // Nobody takes ownership of the mutex; the name's existence alone decides, so the error is
    // read before another call can change it.
    held_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    if (!held_) return;
    if (const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, event_name_.c_str()))
        requests_ = reinterpret_cast<std::intptr_t>(event);
}

InstanceLock::~InstanceLock() {
    if (requests_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(requests_));
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool InstanceLock::ask_holder_to_show() const {
    if (held_ || event_name_.empty()) return false;
    const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name_.c_str());
    if (event == nullptr) return false;
    const bool sent = ::SetEvent(event) != 0;
    ::CloseHandle(event);
    return sent;
}

void InstanceLock::take_requests() const {}  // the event resets itself

void allow_foreground_to_others() {
    ::AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace dunmarr::platform
