// A speed limit shared by every transfer that takes from it: all downloads of
// a run together, not each on its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace dunmarr {

class RateLimit {
  public:
    using Clock = std::chrono::steady_clock;

    // Bytes a second; 0 is no limit.
    explicit RateLimit(std::uint64_t bytes_per_second = 0) : rate_(bytes_per_second) {}

    // Changes the limit at once, also for transfers waiting in take().
    void set(std::uint64_t bytes_per_second);
    std::uint64_t get() const;

    // Waits until `bytes` more may be received: together the takers stay at
    // the limit, with at most a twentieth of a second's worth let through ahead.
    // Without a limit it returns at once. False when the stop came first.
    bool take(std::uint64_t bytes, std::stop_token stop);

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t rate_;
    // When the bytes taken so far are due at the limit: the schedule that
    // each take() extends.
    Clock::time_point due_{};
    std::uint64_t generation_ = 0;  // counts set() calls, to wake the waiters
};

}  // namespace dunmarr
