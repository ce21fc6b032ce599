// The ordered slots: slots filled in any order are read in order, at most a
// window of them is claimed ahead of the reader, a reader that waits fills
// slots itself, and a stop ends every wait and every claim.
#include "platform/ordered_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using dunmarr::platform::OrderedSlots;

namespace {

TEST(OrderedSlots, SlotsPublishedInAnyOrderAreReadInOrder) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> order;  // in which the slots 0 .. n-1 are published
        // After each publication, how many slots from 0 on are published.
        std::vector<std::uint64_t> readable;
    };
    const Case cases[] = {
        {"in order", {0, 1, 2, 3}, {1, 2, 3, 4}},
        {"backwards", {3, 2, 1, 0}, {0, 0, 0, 4}},
        {"the first last but one", {1, 2, 0, 3}, {0, 0, 3, 4}},
        {"pairs swapped", {1, 0, 3, 2}, {0, 2, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrderedSlots<std::string> slots(c.order.size());
        for (std::uint64_t n = 0; n < c.order.size(); ++n) ASSERT_EQ(slots.try_claim(), n);
        EXPECT_EQ(slots.claimed(), c.order.size());
        for (std::size_t k = 0; k < c.order.size(); ++k) {
            slots[c.order[k]] = "slot " + std::to_string(c.order[k]);
            slots.publish(c.order[k]);
            std::uint64_t readable = 0;
            while (readable < c.order.size() && slots.published(readable)) ++readable;
            EXPECT_EQ(readable, c.readable[k]) << "after slot " << c.order[k];
        }
        for (std::uint64_t n = 0; n < c.order.size(); ++n) {
            const std::string* value = slots.wait(n);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, "slot " + std::to_string(n));
        }
    }
}

TEST(OrderedSlots, AtMostTheWindowIsClaimedAheadOfTheReader) {
    OrderedSlots<std::vector<int>> slots(2, 5);
    EXPECT_EQ(slots.try_claim(), 0u);
    EXPECT_EQ(slots.try_claim(), 1u);
    EXPECT_EQ(slots.try_claim(), std::nullopt) << "the window is full";
    slots[0].assign(100, 7);
    const std::vector<int>* storage = &slots[0];
    slots.publish(0);
    EXPECT_EQ(slots.try_claim(), std::nullopt) << "published is not released";
    slots.release(1);
    EXPECT_EQ(slots.try_claim(), 2u);
    EXPECT_EQ(&slots[2], storage) << "slot 2 lives where slot 0 did";
    EXPECT_EQ(slots[2].size(), 100u) << "and keeps its value until it is filled again";
    EXPECT_FALSE(slots.published(2)) << "a released slot is not published on its next lap";
    slots.release(3);  // slot 1 too, never published
    EXPECT_EQ(slots.try_claim(), 3u);
    EXPECT_EQ(slots.try_claim(), 4u);
    slots.release(5);
    EXPECT_EQ(slots.try_claim(), std::nullopt) << "all 5 were claimed";
    EXPECT_EQ(slots.claim(), std::nullopt) << "and claim() does not wait for a sixth";
}

// Producers slower than the reader, several at once, each claiming the next
// slot as soon as the window allows: the reader waits and reads every value
// in order, and the window bounds how far ahead the producers get.
TEST(OrderedSlots, TheReaderWaitsForSlowProducers) {
    constexpr std::uint64_t kCount = 60;
    constexpr std::size_t kWindow = 4;
    OrderedSlots<std::uint64_t> slots(kWindow, kCount);
    std::atomic<std::uint64_t> read{0};
    std::atomic<bool> too_far{false};
    std::vector<std::jthread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&, p] {
            while (const auto n = slots.claim()) {
                if (*n >= read.load() + kWindow) too_far = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (p + 1)));
                slots[*n] = *n * 10;
                slots.publish(*n);
            }
        });
    for (std::uint64_t n = 0; n < kCount; ++n) {
        const std::uint64_t* value = slots.wait(n);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, n * 10);
        read = n + 1;
        slots.release(n + 1);
    }
    producers.clear();
    EXPECT_FALSE(too_far) << "a slot was claimed past the window";
}

// A single producer filling slots one after another, pushing each.
TEST(OrderedSlots, PushedValuesArriveInOrder) {
    OrderedSlots<int> slots(3);
    std::jthread producer([&] {
        for (int i = 0; i < 20; ++i)
            if (!slots.push(i)) return;
    });
    for (std::uint64_t n = 0; n < 20; ++n) {
        const int* value = slots.wait(n);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, static_cast<int>(n));
        slots.release(n + 1);
    }
}

// While a helper holds slot 0, the waiting reader fills the rest of the
// window itself; once the helper publishes, the reader has all of them.
TEST(OrderedSlots, AWaitingReaderFillsTheSlotsNoHelperBegan) {
    OrderedSlots<int> slots(4, 10);
    ASSERT_EQ(slots.try_claim(), 0u);  // the helper's
    std::latch filled(3);
    std::vector<std::uint64_t> filled_by_reader;
    std::jthread helper([&] {
        filled.wait();  // the reader has filled 1, 2 and 3 and can fill no more
        slots[0] = 100;
        slots.publish(0);
    });
    const int* first = slots.wait(0, [&](std::uint64_t n, int& value) {
        filled_by_reader.push_back(n);
        value = static_cast<int>(100 + n);
        filled.count_down();
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, 100);
    EXPECT_EQ(filled_by_reader, (std::vector<std::uint64_t>{1, 2, 3}));
    for (std::uint64_t n = 1; n < 4; ++n) {
        ASSERT_TRUE(slots.published(n));
        EXPECT_EQ(*slots.wait(n), static_cast<int>(100 + n));
    }
}

TEST(OrderedSlots, AStopEndsEveryWaitAndEveryClaim) {
    OrderedSlots<int> slots(2);
    ASSERT_EQ(slots.try_claim(), 0u);  // slot 0, never published
    ASSERT_TRUE(slots.push(1));        // slot 1, published
    std::optional<std::uint64_t> claimed{99};
    const int sentinel = 0;
    const int* waited = &sentinel;
    // Both most likely wait when the stop comes; either way they give nothing.
    std::jthread claimer([&] { claimed = slots.claim(); });  // the window is full
    std::jthread reader([&] { waited = slots.wait(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    slots.stop();
    claimer.join();
    reader.join();
    EXPECT_EQ(claimed, std::nullopt);
    EXPECT_EQ(waited, nullptr);
    const int* kept = slots.wait(1);
    ASSERT_NE(kept, nullptr) << "what was published stays to be read";
    EXPECT_EQ(*kept, 1);
    slots.release(2);
    EXPECT_EQ(slots.try_claim(), std::nullopt) << "room again, but stopped";
    EXPECT_FALSE(slots.push(2));
}

}  // namespace
