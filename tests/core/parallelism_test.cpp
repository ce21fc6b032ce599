// The number of downloads an update run keeps going, changed while they go.
#include "core/update/parallelism.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

using namespace dunmarr;

// Lowered while downloads go: those going finish, and no new one begins
// until fewer than the new limit are left.
TEST(Parallelism, LoweredLimitHoldsNewDownloadsBack) {
    Parallelism turns(3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(turns.begin({}));
    turns.set(1);
    std::atomic<bool> began{false};
    std::jthread next([&] { began = turns.begin({}); });
    turns.end();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(began);  // two still going
    turns.end();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(began);  // one still going, the limit
    turns.end();
    next.join();
    EXPECT_TRUE(began);
    // A stop ends a wait for a turn.
    std::stop_source stop;
    std::jthread waiting([&] { EXPECT_FALSE(turns.begin(stop.get_token())); });
    stop.request_stop();
}
