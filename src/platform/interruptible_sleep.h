// Sleeping that a stop request cuts short: the engine's pauses between
// attempts and polls, and the platform's waits for a file another program
// holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace dunmarr::platform {

// Sleeps for `duration` unless `stop` is requested first, which wakes the
// sleeper at once. Returns true when the whole duration passed, false when it
// was cut short.
template <class Rep, class Period>
bool sleep_for(std::chrono::duration<Rep, Period> duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace dunmarr::platform
