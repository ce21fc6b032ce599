#include "platform/work_queue.h"

#include <algorithm>
#include <system_error>

namespace dunmarr::platform {

WorkQueue::WorkQueue(std::size_t threads, std::size_t capacity)
    : max_threads_(std::max<std::size_t>(threads, 1)), capacity_(std::max<std::size_t>(capacity, 1)) {}

WorkQueue::~WorkQueue() {
    request_stop();
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        threads.swap(threads_);
    }
    changed_.notify_all();
    threads.clear();  // joins
}

bool WorkQueue::post(Task task) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tasks_.size() < capacity_ || stopping_; });
    if (stopping_ || closing_ || !task) return false;
    if (idle_ <= tasks_.size() && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            return false;  // the busy threads might never come to it
        }
    }
    tasks_.push_back(std::move(task));
    changed_.notify_all();
    return true;
}

void WorkQueue::request_stop() {
    std::deque<Task> dropped;  // destroyed outside the lock
    {
        // Both at once: a thread that a stopped task leaves finds no task to begin.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    changed_.notify_all();
    // Outside the lock: the token's callbacks may take locks of their own, or
    // call into this queue.
    stop_.request_stop();
}

void WorkQueue::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tasks_.empty() && running_ == 0; });
}

void WorkQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        changed_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;  // closing, and nothing is left
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        changed_.notify_all();  // room for post()
        lock.unlock();
        task(stop_.get_token());
        task = nullptr;  // what the task holds goes before it counts as done
        lock.lock();
        --running_;
        changed_.notify_all();  // for wait_idle()
    }
}

}  // namespace dunmarr::platform
