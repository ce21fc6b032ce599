// Sleeping that a stop request cuts short.
#pragma once

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <thread>

namespace dunmarr {

// Sleeps for `duration` unless `stop` is requested first. Returns true when the
// whole duration passed, false when it was cut short.
// The token is polled every 20 ms instead of waking the sleeper through a stop
// callback or condition_variable_any: under GCC 12's mingw-w64 runtime those
// now and then never return when the stop comes while the sleep begins or ends.
template <class Rep, class Period>
bool sleep_for(std::chrono::duration<Rep, Period> duration, std::stop_token stop) {
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, kSlice));
    }
    return false;
}

}  // namespace dunmarr
