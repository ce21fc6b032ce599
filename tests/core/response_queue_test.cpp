#include "core/http/response_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace dunmarr;
using namespace std::chrono_literals;

namespace {

// What the caller's handlers saw, in order: "head 200", then the blocks.
struct Seen {
    std::vector<std::string> events;
    HttpHandlers handlers() {
        HttpHandlers h;
        h.on_head = [this](const HttpResponseHead& head) {
            events.push_back("head " + std::to_string(head.status));
            return HttpVerdict::go_on();
        };
        h.on_body = [this](std::span<const char> block) {
            events.emplace_back(block.data(), block.size());
            return HttpVerdict::go_on();
        };
        return h;
    }
};

HttpResponseHead head_of(std::uint16_t status) {
    HttpResponseHead head;
    head.status = status;
    return head;
}

// Plays the driver's part for one block: false when the queue is full and
// the transfer would pause.
bool offer(ResponseQueue& q, const std::string& block, HttpResponseHead* head = nullptr) {
    ResponseQueue::Fill fill(q);
    if (fill.pause_if_full(block.size())) return false;
    if (head) fill.publish_head(std::move(*head));
    fill.push(block.data(), block.size());
    return true;
}

const std::function<void()> kNoResume = [] { ADD_FAILURE() << "nothing was paused"; };

TEST(ResponseQueue, DeliversTheHeadThenTheBlocksInOrder) {
    ResponseQueue q;
    HttpResponseHead head = head_of(206);
    ASSERT_TRUE(offer(q, "one", &head));
    ASSERT_TRUE(offer(q, "two"));
    q.finish(std::nullopt);
    Seen seen;
    auto response = q.deliver(seen.handlers(), {}, kNoResume);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(seen.events, (std::vector<std::string>{"head 206", "one", "two"}));
    EXPECT_EQ(response->head.status, 206);
    EXPECT_EQ(response->body_bytes, 6u);
}

TEST(ResponseQueue, AResponseWithoutABodyHasItsHeadAtTheEnd) {
    ResponseQueue q;
    HttpResponseHead head = head_of(204);
    q.finish(std::nullopt, &head);
    Seen seen;
    auto response = q.deliver(seen.handlers(), {}, kNoResume);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(seen.events, (std::vector<std::string>{"head 204"}));
    EXPECT_EQ(response->body_bytes, 0u);
}

TEST(ResponseQueue, WhatCameBeforeAFailureIsDeliveredFirst) {
    ResponseQueue q;
    HttpResponseHead head = head_of(200);
    ASSERT_TRUE(offer(q, "part", &head));
    q.finish(HttpFailure{HttpFailure::Kind::Transport, "connection reset"});
    Seen seen;
    auto response = q.deliver(seen.handlers(), {}, kNoResume);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, HttpFailure::Kind::Transport);
    EXPECT_EQ(response.error().message, "connection reset");
    EXPECT_EQ(seen.events, (std::vector<std::string>{"head 200", "part"}));
}

// A full queue pauses its transfer; the caller that empties it has the
// driver told once, and the driver then learns to resume it once.
TEST(ResponseQueue, AFullQueuePausesUntilTheCallerHasEmptiedIt) {
    ResponseQueue q;
    const std::string big(ResponseQueue::kBytes - 10, 'a');
    HttpResponseHead head = head_of(200);
    ASSERT_TRUE(offer(q, big, &head));
    EXPECT_TRUE(offer(q, std::string(10, 'b')));  // up to the size exactly
    EXPECT_FALSE(offer(q, std::string(1, 'c')));  // one byte over: paused
    EXPECT_FALSE(q.news().resume);
    int resumes = 0;
    const std::function<void()> resume = [&] {
        ++resumes;
        // The driver's turn: it resumes the transfer, whose block now fits.
        const ResponseQueue::News news = q.news();
        EXPECT_TRUE(news.resume);
        EXPECT_FALSE(news.abandoned);
        EXPECT_FALSE(q.news().resume);
        if (resumes == 1) {
            EXPECT_TRUE(offer(q, "c"));
            q.finish(std::nullopt);
        }
    };
    std::size_t bytes = 0;
    HttpHandlers handlers;
    handlers.on_body = [&](std::span<const char> block) {
        bytes += block.size();
        return HttpVerdict::go_on();
    };
    auto response = q.deliver(handlers, {}, resume);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(bytes, ResponseQueue::kBytes + 1);
    EXPECT_EQ(response->body_bytes, ResponseQueue::kBytes + 1);
}

// A block larger than the queue is taken when the queue is empty, or the
// transfer would never go on.
TEST(ResponseQueue, AnEmptyQueueTakesABlockOfAnySize) {
    ResponseQueue q;
    EXPECT_TRUE(offer(q, std::string(2 * ResponseQueue::kBytes, 'x')));
    EXPECT_FALSE(offer(q, "y"));
}

TEST(ResponseQueue, AHandlerEndsTheResponseWithItsVerdict) {
    struct Case {
        const char* name;
        std::function<HttpVerdict()> handler;
        HttpFailure::Kind kind;
        std::string message;
        std::optional<UpdateError> refusal;  // the handler's error, carried back
    };
    const UpdateError too_large = UpdateError::TooLarge{3};
    const std::vector<Case> cases = {
        {"refusal", [&] { return HttpVerdict::refuse(too_large); }, HttpFailure::Kind::Aborted, "",
         too_large},
        {"exception", []() -> HttpVerdict { throw std::runtime_error("disk full"); },
         HttpFailure::Kind::Transport, "disk full", std::nullopt},
        {"bad_alloc", []() -> HttpVerdict { throw std::bad_alloc(); }, HttpFailure::Kind::Transport,
         "out of memory", std::nullopt},
        {"not an exception", []() -> HttpVerdict { throw 7; }, HttpFailure::Kind::Transport,
         "unexpected failure", std::nullopt},
    };
    for (const Case& c : cases) {
        for (const bool in_head : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (in_head ? " in on_head" : " in on_body"));
            ResponseQueue q;
            HttpResponseHead head = head_of(200);
            ASSERT_TRUE(offer(q, "one", &head));
            ASSERT_TRUE(offer(q, "two"));
            q.finish(std::nullopt);
            int bodies = 0;
            HttpHandlers handlers;
            handlers.on_head = [&](const HttpResponseHead&) {
                return in_head ? c.handler() : HttpVerdict::go_on();
            };
            handlers.on_body = [&](std::span<const char>) {
                ++bodies;
                return c.handler();
            };
            auto response = q.deliver(handlers, {}, kNoResume);
            ASSERT_FALSE(response.ok());
            EXPECT_EQ(response.error().kind, c.kind);
            EXPECT_EQ(response.error().message, c.message);
            ASSERT_EQ(response.error().refusal.has_value(), c.refusal.has_value());
            if (c.refusal) {
                EXPECT_EQ(response.error().refusal->display_text(), c.refusal->display_text());
            }
            EXPECT_EQ(bodies, in_head ? 0 : 1);  // nothing more after the verdict
        }
    }
}

TEST(ResponseQueue, AStopEndsTheWait) {
    ResponseQueue q;
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    Seen seen;
    auto response = q.deliver(seen.handlers(), stop.get_token(), kNoResume);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, HttpFailure::Kind::Stopped);
    EXPECT_TRUE(seen.events.empty());
}

// The caller's blocks and head arrive from the driver's thread as it wakes it.
TEST(ResponseQueue, BlocksFromAnotherThreadArriveWhole) {
    ResponseQueue q;
    std::string sent;
    std::jthread driver([&] {
        HttpResponseHead head = head_of(200);
        for (int i = 0; i < 2000; ++i) {
            const std::string block(100 + i % 900, static_cast<char>('a' + i % 26));
            while (!offer(q, block, i == 0 ? &head : nullptr)) {
                q.wake();
                std::this_thread::yield();  // paused until the caller has emptied it
            }
            sent += block;
            q.wake();
        }
        q.finish(std::nullopt);
    });
    std::string got;
    HttpHandlers handlers;
    handlers.on_body = [&](std::span<const char> block) {
        got.append(block.data(), block.size());
        return HttpVerdict::go_on();
    };
    auto response = q.deliver(handlers, {}, [] {});
    driver.join();
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->body_bytes, sent.size());
    EXPECT_TRUE(got == sent);
}

// A caller that has gone is seen by the driver at its next block and its
// next look; while the response runs the caller learns it must tell the driver.
TEST(ResponseQueue, AnAbandonedQueueIsSeenByTheDriver) {
    ResponseQueue running;
    EXPECT_TRUE(running.abandon());
    EXPECT_TRUE(ResponseQueue::Fill(running).abandoned());
    EXPECT_TRUE(running.news().abandoned);

    ResponseQueue ended;
    ended.finish(std::nullopt);
    EXPECT_FALSE(ended.abandon());
}

}  // namespace
