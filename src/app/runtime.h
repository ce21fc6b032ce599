// The window program's background work: each task runs on one of a few
// threads that the runtime owns and receives a stop token. Destroying the
// runtime requests every task to stop and waits for them; tasks cancel
// promptly because everything that blocks takes the token.
#pragma once

#include <functional>
#include <stop_token>

#include "platform/work_queue.h"

namespace dunmarr::app {

class Runtime {
public:
    // Tasks beyond this many wait for one to end. The long-lived ones (the
    // online count, the news) and one update run, a tool and a removal at a
    // time stay below it.
    static constexpr std::size_t kThreads = 6;

    // False, with a line on standard error, when the task cannot run: the
    // runtime is stopping or no thread could be started for it.
    bool spawn(std::function<void(std::stop_token)> task);

private:
    platform::WorkQueue queue_{kThreads};
};

}  // namespace dunmarr::app
