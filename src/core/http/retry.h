// The retry rule shared by whole-document fetches and file downloads.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

#include "core/base/update_error.h"
#include "core/http/busy.h"

namespace dunmarr {

// At most this many attempts; before attempt n + 1 the caller waits n seconds.
inline constexpr int kMaxAttempts = 3;

// Waits before the next attempt; returns false when the stop token cut the
// wait short. Tests pass a wait that only records the delay.
using RetryWait = std::function<bool(std::chrono::seconds delay, std::stop_token stop)>;

// The real wait: sleeps for the delay unless stopped.
bool sleep_before_retry(std::chrono::seconds delay, std::stop_token stop);

// Whether a failed attempt is worth another: transport failures, length and
// hash mismatches, and the statuses 408, 429 and 500 and above.
bool is_transient(const UpdateError& error);

// Calls attempt(n) for n = 1, 2, … until it succeeds, fails for good or
// kMaxAttempts have failed, waiting between attempts; returns the last result,
// or Paused when the stop token cuts a wait short. attempt returns an
// UpdateResult; a failure is tried again when `worth_retrying` says so.
// A busy answer (is_busy) is no failed attempt: the same attempt is made
// again once `busy` opens (BusyGate::refused), for as long as it takes, and
// every attempt first waits at that gate. Null: a gate of this call's own.
template <class Attempt, class WorthRetrying = bool (*)(const UpdateError&)>
auto with_retries(Attempt&& attempt, std::stop_token stop, const RetryWait& wait,
                  WorthRetrying&& worth_retrying = &is_transient, BusyGate* busy = nullptr)
    -> decltype(attempt(1)) {
    std::optional<BusyGate> own;  // made at the first busy answer
    for (int n = 1;;) {
        if (busy && !busy->wait(stop)) return UpdateError(UpdateError::Paused{});
        auto result = attempt(n);
        if (!result.ok() && is_busy(result.error())) {
            if (!busy) busy = &own.emplace();
            busy->refused(*result.error().template get_if<UpdateError::HttpStatus>());
            continue;
        }
        if (busy) busy->answered();
        if (result.ok() || n == kMaxAttempts || !worth_retrying(result.error())) return result;
        if (!wait(std::chrono::seconds(n), stop)) return UpdateError(UpdateError::Paused{});
        ++n;
    }
}

}  // namespace dunmarr
