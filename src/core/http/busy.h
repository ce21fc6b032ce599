// Waiting out an update service that answers "busy" (503 or 429): the wait
// its Retry-After asks for, or a random backoff, shared by every request of
// a run, so that one refusal holds them all and no two launchers refused at
// the same moment come back at the same moment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string_view>

#include "core/base/update_error.h"

namespace dunmarr {

// A Retry-After is held to these: a server that asks for longer is asked
// again after 10 minutes, and one that asks for less (or a date passed)
// after a second.
inline constexpr std::chrono::seconds kMinBusyWait{1};
inline constexpr std::chrono::seconds kMaxBusyWait{600};
// Without a Retry-After: a random wait below a cap that starts here and
// doubles with each busy answer in a row, up to the last.
inline constexpr std::chrono::seconds kFirstBackoffCap{2};
inline constexpr std::chrono::seconds kMaxBackoffCap{128};

// Whether the error is a busy answer: HttpStatus 503 or 429.
bool is_busy(const UpdateError& error);

// The wait a Retry-After value asks for at `now`: delta-seconds ("120") or
// an HTTP date, held to [kMinBusyWait, kMaxBusyWait]; nullopt for anything
// else (empty, negative, a fraction, a date in another form).
std::optional<std::chrono::seconds> retry_after_wait(std::string_view value,
                                                     std::chrono::system_clock::time_point now);

// What a gate asks of the world; tests pass their own clocks and sleep.
struct BusySeams {
    // The time of day, for a Retry-After given as a date.
    std::function<std::chrono::system_clock::time_point()> utc_now =
        &std::chrono::system_clock::now;
    // The clock the waits are measured by.
    std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
    // Sleeps for the duration unless stopped; false when the stop cut it short.
    std::function<bool(std::chrono::milliseconds, std::stop_token)> sleep;  // empty: the real one
    // Seeds the backoff's random waits; nullopt: this process's own seed,
    // which differs from one launcher to the next.
    std::optional<std::uint64_t> seed;
};

// The countdown of a wait: the whole seconds left (rounded up), told as
// they change, and 0 as the wait ends. From whichever thread waits.
using BusyCountdown = std::function<void(std::chrono::seconds left)>;

// Shared by the requests of one run (or one series of attempts). A busy
// answer closes the gate until the wait it asks for has passed; every
// request waits at the gate before it is sent, so a refusal to one holds
// the others back as well. After a wait one request goes first, and the
// others follow once it was answered (answered()), or wait anew when it was
// refused too: a run is refused once per wait, however many downloads it has.
// Every request that passed the gate must be reported, refused() or
// answered() (a failure or a stop included). Thread-safe.
class BusyGate {
  public:
    explicit BusyGate(BusySeams seams = {}, BusyCountdown countdown = {},
                      std::function<void()> wait_begins = {});

    // A busy answer: the gate stays closed for the wait its Retry-After asks
    // (see retry_after_wait) and a random part of up to half of it more (the
    // whole at most kMaxBusyWait), so that launchers told the same do not
    // come back together; or else a random wait in [0, cap) whose cap
    // doubles from kFirstBackoffCap to kMaxBackoffCap with each such answer
    // in a row. Never opens sooner than an earlier answer asked. Returns
    // the wait chosen.
    std::chrono::milliseconds refused(const UpdateError::HttpStatus& answer);
    // An answer that was not busy (or no answer): the gate is open to every
    // request, and the next backoff starts from its first cap.
    void answered();
    // Whether any request may go now: no wait, and no first request after
    // one, is under way.
    bool is_open();
    // Returns once this request may go (at once when the gate is open);
    // false when `stop` cut the wait short. wait_begins is called once as a
    // wait begins.
    bool wait(std::stop_token stop);

  private:
    BusySeams seams_;
    BusyCountdown countdown_;
    std::function<void()> wait_begins_;
    std::mutex mutex_;
    std::condition_variable_any answer_;  // the first request after a wait was answered
    std::mt19937_64 random_;              // guarded by mutex_
    std::chrono::milliseconds cap_{kFirstBackoffCap};  // guarded by mutex_
    std::chrono::steady_clock::time_point open_at_{};  // guarded by mutex_
    std::chrono::seconds told_{0};                     // guarded by mutex_
    // A wait was asked for since the last answer that was not busy; the
    // first request after it is under way. Guarded by mutex_.
    bool after_wait_ = false;
    bool first_out_ = false;
};

}  // namespace dunmarr
