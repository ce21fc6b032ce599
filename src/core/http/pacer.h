// A running request's pace, as the HTTP client's driver keeps it: its turns
// under the speed limit, and the figures its pace checks judge (the bytes,
// and the time spent resting under the limit or paused for the caller).
// Used on the driver's thread alone. No libcurl here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/http/http_client.h"
#include "core/http/rate_limit.h"

namespace dunmarr {

class Pacer {
  public:
    using Clock = std::chrono::steady_clock;

    // `limit` is shared with every transfer that takes from it; null: none.
    // `document` is the client's rule for a document, `pace` the request's
    // own check; null: none. All outlive the pacer.
    Pacer(RateLimit* limit, const DocumentPace* document, const PaceCheck* pace)
        : limit_(limit), document_(document), pace_(pace) {}

    RateLimit* limit() const { return limit_; }

    // Under a speed limit, true when a block of `bytes` is to rest until its
    // turn (resting_until()): the transfer reads no more meanwhile, so the
    // server's sending slows down with it. Turns are booked in the order
    // blocks come; a block offered again after its rest is not booked twice.
    bool rest(std::size_t bytes);
    // When the resting block's turn comes; empty: not resting.
    const std::optional<Clock::time_point>& resting_until() const { return resting_until_; }
    // True when the resting block's turn has come by `now`, or at once when
    // the limit has changed; it then rests no more.
    bool turn_came(bool limit_changed, Clock::time_point now);

    // The transfer pauses until its caller has emptied the queue.
    void wait_for_caller() {
        if (!waiting_since_) waiting_since_ = Clock::now();
    }
    // A pause ends: its time is added up.
    void resumed(Clock::time_point now);
    // Bytes of the body the caller's queue took.
    void took(std::size_t bytes) { received_ += bytes; }

    // Whether a check judges this transfer.
    bool paced() const { return document_ || pace_; }
    // Whether the request's own check wants to see its end.
    bool judges_end() const { return pace_; }
    // The pace checks' verdict: a text when the transfer is to end. A check
    // that throws has no verdict.
    std::optional<std::string> judge(Clock::time_point now, bool ended) const noexcept;

  private:
    RateLimit* limit_;
    // Paused by the speed limit until then, when the block waiting in
    // libcurl has its turn; `reserved_` of its bytes are booked for it.
    std::optional<Clock::time_point> resting_until_;
    std::uint64_t reserved_ = 0;
    // Body bytes taken, and the time spent resting under the limit or paused
    // for the caller (since when, while it lasts).
    const Clock::time_point began_ = Clock::now();
    std::uint64_t received_ = 0;
    Clock::duration rested_{}, waited_{};
    std::optional<Clock::time_point> resting_since_, waiting_since_;
    const DocumentPace* document_;
    const PaceCheck* pace_;
};

}  // namespace dunmarr
