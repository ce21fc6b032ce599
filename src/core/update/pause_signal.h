// A one-shot pause request for one update run.
#pragma once

#include <stop_token>

namespace dunmarr {

// Notifying wakes whatever waits on token(); a notification made while nobody
// waits is remembered, so the next wait sees it at once. Each run gets a fresh one.
class PauseSignal {
public:
    void notify() noexcept { source_.request_stop(); }
    bool notified() const noexcept { return source_.stop_requested(); }
    std::stop_token token() const noexcept { return source_.get_token(); }

private:
    std::stop_source source_;
};

}  // namespace dunmarr
