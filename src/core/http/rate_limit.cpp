/*
 * Spreads bookings over time through a single moment, due_, that each reserve() pushes later by
 * the time its bytes take at the current rate. Listeners have a lock of their own, taken after the
 * schedule's is released, so one may call get() or reserve(), but not set(), on_change() or
 * forget().
 */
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
        due_ = std::min(due_, now_());
    }
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, changed] : listeners_) changed();
}

std::uint64_t RateLimit::get() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

std::optional<RateLimit::Clock::time_point> RateLimit::reserve(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (rate_ == 0) return std::nullopt;
    const Clock::time_point now = now_();
    // An idle spell earns no credit beyond the twentieth of a second ahead.
    const Clock::time_point from = std::max(due_, now - kAhead);
    // At 1,000,000 bytes a second, 100,000 bytes booked after an idle spell run from 50 ms ago to
    // 50 ms ahead, so the next booking waits 50 ms.
    due_ = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      static_cast<double>(bytes) / static_cast<double>(rate_)));
    if (from <= now) return std::nullopt;
    return from;
}

std::uint64_t RateLimit::on_change(std::function<void()> changed) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.emplace_back(next_listener_, std::move(changed));
    return next_listener_++;
}

void RateLimit::forget(std::uint64_t listener) {
    std::lock_guard lock(listeners_mutex_);
    std::erase_if(listeners_, [&](const auto& entry) { return entry.first == listener; });
}

}  // namespace dunmarr
