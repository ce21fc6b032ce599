// A speed limit shared by every transfer that takes from it: all downloads of
// a run together, not each on its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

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

    // take() without the wait. Turns go first come first served: the bytes
    // are booked at the end of the schedule at once, and this returns when
    // their turn begins when that is still to come (nothing when it is now).
    // They are then the caller's at that time, whatever others reserve
    // meanwhile.
    std::optional<Clock::time_point> reserve(std::uint64_t bytes);

    // Calls `changed` after every set(), from the thread that calls set(),
    // until forget() is given the number this returns. forget() waits for a
    // call under way, so that what `changed` uses may go once it returns.
    std::uint64_t on_change(std::function<void()> changed);
    void forget(std::uint64_t listener);

  private:
    // reserve() under mutex_.
    std::optional<Clock::time_point> book(std::uint64_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t rate_;
    // When the bytes taken so far are due at the limit: the schedule that
    // each take() or reserve() extends.
    Clock::time_point due_{};
    std::uint64_t generation_ = 0;  // counts set() calls, to wake the waiters

    std::mutex listeners_mutex_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners_;
    std::uint64_t next_listener_ = 0;
};

}  // namespace dunmarr
