#include "app/runtime.h"

namespace dunmarr::app {

Runtime::~Runtime() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.request_stop();
    // jthread joins on destruction.
}

void Runtime::spawn(std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    std::erase_if(workers_, [](const Worker& w) { return w.done; });
    auto& worker = workers_.emplace_back();
    worker.thread = std::jthread([this, &worker, task = std::move(task)](std::stop_token stop) {
        task(stop);
        std::lock_guard done_lock(mutex_);
        worker.done = true;
    });
}

}  // namespace dunmarr::app
