// The background runtime: each task runs on a thread of its own and receives a
// stop token. Destroying the runtime requests every task to stop and waits for
// them; tasks cancel promptly because everything that blocks takes the token.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace dunmarr::app {

class Runtime {
public:
    Runtime() = default;
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void(std::stop_token)> task);

private:
    struct Worker {
        std::jthread thread;
        bool done = false;  // guarded by mutex_
    };
    std::mutex mutex_;
    std::list<Worker> workers_;
    bool stopping_ = false;
};

}  // namespace dunmarr::app
