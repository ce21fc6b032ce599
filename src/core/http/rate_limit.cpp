#include "core/http/rate_limit.h"

#include <algorithm>

namespace dunmarr {

namespace {
constexpr auto kAhead = std::chrono::milliseconds(50);
}

void RateLimit::set(std::uint64_t bytes_per_second) {
    {
        std::lock_guard lock(mutex_);
        rate_ = bytes_per_second;
        // The schedule starts afresh at the new rate.
        due_ = std::min(due_, Clock::now());
        ++generation_;
    }
    changed_.notify_all();
}

std::uint64_t RateLimit::get() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

bool RateLimit::take(std::uint64_t bytes, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop.stop_requested()) return false;
        if (rate_ == 0) return true;
        const Clock::time_point now = Clock::now();
        // An idle spell earns no credit beyond the tenth of a second ahead.
        const Clock::time_point from = std::max(due_, now - kAhead);
        if (from <= now) {
            due_ = from + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(bytes) /
                                                            static_cast<double>(rate_)));
            return true;
        }
        // Ahead of the schedule: wait for it, or for a new limit or the stop.
        const std::uint64_t seen = generation_;
        changed_.wait_until(lock, stop, from, [&] { return generation_ != seen; });
    }
}

}  // namespace dunmarr
