#include "platform/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dunmarr::platform {
namespace {

using namespace std::chrono_literals;

// A gate that opens after `count` calls of open(); waiters pass it then, or
// when their stop is requested. (std::latch is not used: on MinGW its wait
// can miss a wake-up.)
class Gate {
  public:
    explicit Gate(int count = 1) : count_(count) {}
    void open() {
        {
            std::lock_guard lock(mutex_);
            --count_;
        }
        changed_.notify_all();
    }
    void pass(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return count_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int count_;
};

TEST(WorkQueue, RunsEveryTaskWithNoMoreThreadsAtOnceThanAllowed) {
    std::atomic<int> running = 0, most = 0, done = 0;
    {
        WorkQueue queue(3);
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(queue.post([&](std::stop_token) {
                const int now = ++running;
                for (int seen = most; seen < now && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(100us);
                --running;
                ++done;
            }));
        queue.wait_idle();
        EXPECT_EQ(done, 200);
    }
    EXPECT_LE(most, 3);
    EXPECT_GE(most, 1);
}

TEST(WorkQueue, PostWaitsWhileTheQueueIsFull) {
    Gate gate, first_began;
    WorkQueue queue(1, 1);
    ASSERT_TRUE(queue.post([&](std::stop_token stop) {
        first_began.open();
        gate.pass(stop);
    }));
    first_began.pass();
    ASSERT_TRUE(queue.post([](std::stop_token) {}));  // waits for the thread

    std::atomic<bool> third_posted = false;
    std::jthread poster([&] { third_posted = queue.post([](std::stop_token) {}); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(third_posted) << "a third task was queued beside a full queue";
    gate.open();
    poster.join();
    EXPECT_TRUE(third_posted);
    queue.wait_idle();
}

// Stop reaches the running tasks through their token, drops the ones not
// begun, wakes a poster waiting for room and refuses later tasks; the
// destructor then joins.
TEST(WorkQueue, StopEndsRunningTasksAndDropsTheRest) {
    std::atomic<int> began = 0, stopped = 0, never = 0;
    std::atomic<bool> late_post = true;
    Gate both_began(2), never_opened;
    {
        WorkQueue queue(2, 2);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(queue.post([&](std::stop_token stop) {
                ++began;
                both_began.open();
                never_opened.pass(stop);
                if (stop.stop_requested()) ++stopped;
            }));
        both_began.pass();
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(queue.post([&](std::stop_token) { ++never; }));
        std::jthread poster([&] { late_post = queue.post([&](std::stop_token) { ++never; }); });
        std::this_thread::sleep_for(20ms);
        queue.request_stop();
        poster.join();
        queue.wait_idle();
        EXPECT_FALSE(queue.post([&](std::stop_token) { ++never; }));
    }
    EXPECT_EQ(began, 2);
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(never, 0);
    EXPECT_FALSE(late_post);
}

TEST(WorkQueue, DestructorStopsAndJoinsWhatRuns) {
    std::atomic<bool> finished = false;
    Gate began, never_opened;  // outlive the queue, whose task uses them
    {
        WorkQueue queue(1);
        queue.post([&](std::stop_token stop) {
            began.open();
            never_opened.pass(stop);
            std::this_thread::sleep_for(10ms);
            finished = true;
        });
        began.pass();
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace dunmarr::platform
