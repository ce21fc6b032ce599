// A speed limit shared by every transfer that takes from it: all downloads of
// a run together, not each on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace dunmarr {

class RateLimit {
  public:
    using Clock = std::chrono::steady_clock;

    // Bytes a second; 0 is no limit. `now` is the monotonic clock; tests pass
    // their own. The turns reserve() gives are times of this clock.
    explicit RateLimit(std::uint64_t bytes_per_second = 0,
                       std::function<Clock::time_point()> now = &Clock::now)
        : now_(std::move(now)), rate_(bytes_per_second) {}

    // Changes the limit at once; the schedule starts afresh at the new rate.
    void set(std::uint64_t bytes_per_second);
    std::uint64_t get() const;

    // Books `bytes` more to be received. Together the bookings stay at the
    // limit, with at most a twentieth of a second's worth let through ahead.
    // Turns go first come first served: the bytes are booked at the end of
    // the schedule at once, and this returns when their turn begins when
    // that is still to come (nothing when it is now, and without a limit).
    // They are then the caller's at that time, whatever others reserve
    // meanwhile; a caller that waits learns of a new limit from on_change.
    std::optional<Clock::time_point> reserve(std::uint64_t bytes);

    // Calls `changed` after every set(), from the thread that calls set(),
    // until forget() is given the number this returns. forget() waits for a
    // call under way, so that what `changed` uses may go once it returns.
    std::uint64_t on_change(std::function<void()> changed);
    void forget(std::uint64_t listener);

  private:
    const std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::uint64_t rate_;
    // When the bytes booked so far are due at the limit: the schedule that
    // each reserve() extends.
    Clock::time_point due_{};

    std::mutex listeners_mutex_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners_;
    std::uint64_t next_listener_ = 0;
};

}  // namespace dunmarr
