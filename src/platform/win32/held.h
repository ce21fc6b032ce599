// Files that other programs hold open for a moment. Antivirus scanners, the
// search indexer and cloud-sync clients open each new file briefly; while they
// do, a rename or a delete fails with a sharing violation (or access denied,
// for a file whose deletion another handle keeps pending). Such a failure is
// tried again about once a second for up to 30 seconds.
#pragma once

#include <windows.h>

#include <chrono>
#include <stop_token>
#include <system_error>

namespace dunmarr::platform::win32 {

// Whether a failure is one that another program's open handle causes.
bool held_error(DWORD error);

// Waits one interval of the retry schedule; false when stop was requested.
bool wait_before_retry(std::stop_token stop);

inline constexpr int kHeldRetries = 30;

// Runs attempt (a callable returning whether it succeeded, leaving the reason
// in GetLastError) until it succeeds, fails for another reason, has been tried
// again kHeldRetries times, or stop is requested. `held` tells a failure worth
// waiting for (held_error unless the caller knows better). Returns whether it
// succeeded; otherwise GetLastError() holds the last failure's reason.
template <class Attempt, class Held = bool (*)(DWORD)>
bool retry_while_held(Attempt attempt, std::stop_token stop, Held held = held_error) {
    for (int retry = 0;; ++retry) {
        if (attempt()) return true;
        const DWORD error = ::GetLastError();
        if (!held(error) || retry == kHeldRetries || !wait_before_retry(stop)) {
            ::SetLastError(error);
            return false;
        }
    }
}

}  // namespace dunmarr::platform::win32
