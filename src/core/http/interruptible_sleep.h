// Sleeping that a stop request cuts short.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace dunmarr {

// Sleeps for `duration` unless `stop` is requested first. Returns true when the
// whole duration passed, false when it was cut short.
// (A stop callback wakes a plain condition variable: the stop_token overloads
// of condition_variable_any never return under GCC 12's mingw-w64 runtime.)
template <class Rep, class Period>
bool sleep_for(std::chrono::duration<Rep, Period> duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    std::stop_callback wake(stop, [&] {
        std::lock_guard guard(mutex);
        stopped = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    cv.wait_for(lock, duration, [&] { return stopped; });
    return !stopped;
}

}  // namespace dunmarr
