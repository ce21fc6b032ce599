#include "platform/win32/held.h"

#include <condition_variable>
#include <mutex>

#include "platform/folder.h"

namespace dunmarr::platform {

namespace win32 {

bool held_error(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

bool wait_before_retry(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
    return !stop.stop_requested();
}

}  // namespace win32

// Access denied is waited for (a file whose deletion is pending, a running
// program) but is not named as held: it may as well be a permission.
bool held_by_another_program(const std::error_code& ec) {
    return ec.category() == std::system_category() &&
           (ec.value() == ERROR_SHARING_VIOLATION || ec.value() == ERROR_LOCK_VIOLATION);
}

}  // namespace dunmarr::platform
