#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/console.h"

namespace dunmarr::platform {

// The signals are blocked in every thread (threads inherit the mask of the one
// that creates them) and taken one by one by a thread of the watch's own. The
// watch ends by asking that thread to stop and sending it SIGTERM itself, so
// that it stops at once instead of after a timeout.
struct InterruptWatch::State {
    sigset_t set;
    std::atomic<int> count{0};
    std::jthread thread;
};

InterruptWatch::InterruptWatch(std::function<void(int count)> on_interrupt)
    : state_(std::make_unique<State>()) {
    sigemptyset(&state_->set);
    sigaddset(&state_->set, SIGINT);
    sigaddset(&state_->set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &state_->set, nullptr);
    State* s = state_.get();
    s->thread = std::jthread([s, on_interrupt = std::move(on_interrupt)](std::stop_token token) {
        while (!token.stop_requested()) {
            if (sigwaitinfo(&s->set, nullptr) < 0 || token.stop_requested()) continue;
            on_interrupt(++s->count);
        }
    });
}

InterruptWatch::~InterruptWatch() {
    state_->thread.request_stop();
    pthread_kill(state_->thread.native_handle(), SIGTERM);
}

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void use_parent_console() {}

}  // namespace dunmarr::platform
