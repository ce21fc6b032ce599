// The one way the launcher runs work in the background: a queue of tasks and
// a bounded set of threads of its own that run them, in the order they were
// posted. Whoever holds a WorkQueue owns its threads: they start as tasks
// arrive, at most `threads` of them, and the destructor joins them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace dunmarr::platform {

class WorkQueue {
  public:
    // A task is handed the queue's stop token: everything it blocks on should take it.
    using Task = std::function<void(std::stop_token)>;
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    // At most `threads` tasks run at once (0 counts as 1); at most `capacity`
    // wait for a thread, and post() waits while that many do.
    explicit WorkQueue(std::size_t threads, std::size_t capacity = kUnbounded);
    // Requests stop, drops the tasks not begun and joins the threads.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues a task. Returns false, dropping the task, when it is empty, once
    // stop is requested, or when the task needed a thread of its own (the
    // others being busy, fewer than `threads` running) and none could be
    // started: the caller then runs the work itself or reports that it cannot.
    bool post(Task task);

    // Asks the running tasks to stop (through their token) and drops the
    // tasks not begun. Any thread may call it, a task included.
    void request_stop();
    bool stop_requested() const noexcept { return stop_.stop_requested(); }
    std::stop_token stop_token() const noexcept { return stop_.get_token(); }

    // Waits until no task is queued or running. Not to be called from a task
    // (nor post() on a full queue, nor the destructor).
    void wait_idle();

  private:
    void work();

    const std::size_t max_threads_;
    const std::size_t capacity_;
    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;  // guarded by mutex_, like the three below
    std::size_t idle_ = 0;     // threads waiting for a task
    std::size_t running_ = 0;  // tasks being run
    bool stopping_ = false;    // request_stop() has begun: no task is taken or begun
    bool closing_ = false;     // the destructor has begun
    std::vector<std::jthread> threads_;  // started under mutex_, joined by the destructor
};

}  // namespace dunmarr::platform
