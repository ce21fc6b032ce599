// The sleep that a stop ends at once.
#include "platform/interruptible_sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

using namespace dunmarr;

// A sleep returns true when its time runs out and false when a stop ends it, so the 30 second
// sleep has to return false well within 5 seconds.
TEST(InterruptibleSleep, StopCutsItShort) {
    std::stop_source stop;
    EXPECT_TRUE(platform::sleep_for(std::chrono::milliseconds(1), stop.get_token()));
    std::jthread stopper([&] { stop.request_stop(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::sleep_for(std::chrono::seconds(30), stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
