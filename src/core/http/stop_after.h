// A stop token with a deadline: requested when another token is, or once a
// time has passed, whichever comes first.
#pragma once

#include <atomic>
#include <chrono>
#include <stop_token>

#include "platform/interruptible_sleep.h"
#include "platform/work_queue.h"

namespace dunmarr {

class StopAfter {
  public:
    // Should its timer's thread not start, there is no deadline.
    StopAfter(std::chrono::milliseconds limit, std::stop_token outer)
        : forward_(std::move(outer), Forward{&source_}) {
        timer_.post([this, limit](std::stop_token stop) {
            if (!platform::sleep_for(limit, stop)) return;
            expired_ = true;
            source_.request_stop();
        });
    }
    StopAfter(const StopAfter&) = delete;
    StopAfter& operator=(const StopAfter&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // Whether the time ran out (before the other token was requested or not).
    bool expired() const { return expired_; }

  private:
    struct Forward {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };

    std::stop_source source_;
    std::atomic<bool> expired_{false};
    std::stop_callback<Forward> forward_;
    // Declared last: its thread is joined before anything above goes.
    platform::WorkQueue timer_{1};
};

}  // namespace dunmarr
