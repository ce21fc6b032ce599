// Clocks and a sleep for BusyGate that pass no real time: each sleep moves
// the clock on by what it was asked, and is recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/http/busy.h"

namespace dunmarr::test {

class BusyClock {
  public:
    using Ms = std::chrono::milliseconds;

    // Copies share one clock; so do the seams they give.
    BusySeams seams(std::optional<std::uint64_t> seed = 1) const {
        BusySeams seams;
        seams.seed = seed;
        seams.utc_now = [s = state_] {
            std::lock_guard lock(s->mutex);
            return s->utc_start + s->passed;
        };
        seams.now = [s = state_] {
            std::lock_guard lock(s->mutex);
            return std::chrono::steady_clock::time_point{} + s->passed;
        };
        seams.sleep = [s = state_](Ms duration, std::stop_token stop) {
            std::function<bool(Ms, std::stop_token)> hook;
            {
                std::lock_guard lock(s->mutex);
                s->sleeps.push_back(duration);
                hook = s->on_sleep;
            }
            if (hook && !hook(duration, stop)) return false;
            std::lock_guard lock(s->mutex);
            s->passed += duration;
            return !stop.stop_requested();
        };
        return seams;
    }

    // The time of day the clock starts at.
    void start_at(std::chrono::system_clock::time_point utc) {
        std::lock_guard lock(state_->mutex);
        state_->utc_start = utc;
    }
    // Called before each sleep passes; false: the sleep is cut short.
    void on_sleep(std::function<bool(Ms, std::stop_token)> hook) {
        std::lock_guard lock(state_->mutex);
        state_->on_sleep = std::move(hook);
    }
    // How long the sleeps have lasted together.
    Ms passed() const {
        std::lock_guard lock(state_->mutex);
        return state_->passed;
    }
    std::vector<Ms> sleeps() const {
        std::lock_guard lock(state_->mutex);
        return state_->sleeps;
    }

  private:
    struct State {
        std::mutex mutex;
        std::chrono::system_clock::time_point utc_start =
            std::chrono::sys_days(std::chrono::year(2027) / 1 / 3) + std::chrono::hours(10);
        Ms passed{0};
        std::vector<Ms> sleeps;
        std::function<bool(Ms, std::stop_token)> on_sleep;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace dunmarr::test
