#include "platform/win32/held.h"

#include "platform/folder.h"
#include "platform/interruptible_sleep.h"

namespace dunmarr::platform {

namespace win32 {

bool held_error(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

bool wait_before_retry(std::stop_token stop) {
    return sleep_for(std::chrono::seconds(1), stop);
}

}  // namespace win32

// Access denied is waited for (a file whose deletion is pending, a running
// program) but is not named as held: it may as well be a permission.
bool held_by_another_program(const std::error_code& ec) {
    return ec.category() == std::system_category() &&
           (ec.value() == ERROR_SHARING_VIOLATION || ec.value() == ERROR_LOCK_VIOLATION);
}

}  // namespace dunmarr::platform
