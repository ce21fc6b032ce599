// The speed limit: one schedule shared by every transfer, started afresh by a
// new limit, which those that wait hear of, and followed by a run's downloads
// as it changes. The schedule is read on a clock the tests move themselves; a
// run's downloads go through the HTTP client on the steady clock. That a stop
// ends a transfer resting under the limit at once is the HTTP client's
// (http_client_test.cpp).
#include "core/http/rate_limit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/files/sha256.h"
#include "core/update/update_run.h"
#include "support/fake_service.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"

using namespace dunmarr;
using namespace std::chrono_literals;

namespace {

using Clock = RateLimit::Clock;

// A clock that moves only when the test moves it.
struct FakeClock {
    Clock::time_point now{std::chrono::hours(1)};
    std::function<Clock::time_point()> function() {
        return [this] { return now; };
    }
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

TEST(RateLimit, BookingsTogetherStayAtTheLimit) {
    RateLimit unlimited;
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(unlimited.reserve(1 << 20));

    // Two takers of 64 KiB blocks share 4 MiB a second, each resting until
    // its turn (the clock moves on to the first turn due). Their 32 blocks
    // follow one another on one schedule, a 64th of a second each, with a
    // twentieth of a second's worth let through at once: 2 MiB in half a
    // second less that twentieth.
    FakeClock clock;
    const auto start = clock.now;
    RateLimit limit(4 << 20, clock.function());
    const auto scheduled = [&](int block) { return start - 50ms + block * 15625us; };
    std::optional<Clock::time_point> resting[2];
    for (int block = 0; block < 32; ++block) {
        // The taker whose turn comes first goes on; one not resting at once.
        const bool second = resting[0] && (!resting[1] || *resting[1] < *resting[0]);
        auto& taker = resting[second ? 1 : 0];
        if (taker) clock.now = *taker;
        taker = limit.reserve(64 << 10);
        if (scheduled(block) <= clock.now) {
            EXPECT_FALSE(taker) << "block " << block;
        } else {
            ASSERT_TRUE(taker) << "block " << block;
            EXPECT_EQ(*taker, scheduled(block)) << "block " << block;
        }
    }
    EXPECT_EQ(limit.reserve(0), start + 450ms) << "the end of the schedule";
}

// A spell without bookings earns no credit beyond the twentieth of a second
// let through ahead.
TEST(RateLimit, AnIdleSpellEarnsNoCredit) {
    FakeClock clock;
    RateLimit limit(1 << 20, clock.function());
    EXPECT_FALSE(limit.reserve(1 << 20));  // due in 0.95 s
    clock.now += 10s;
    EXPECT_FALSE(limit.reserve(1 << 20));  // from 50 ms ago: due in 0.95 s again
    EXPECT_EQ(limit.reserve(1), clock.now + 950ms);
}

// A new limit starts the schedule afresh, and those that wait for a turn hear of it.
TEST(RateLimit, ANewLimitStartsAfreshAndIsTold) {
    FakeClock clock;
    RateLimit limit(16 << 10, clock.function());
    int told = 0;
    const std::uint64_t listener = limit.on_change([&] { ++told; });
    EXPECT_FALSE(limit.reserve(160 << 10));  // ten seconds' worth: the next one waits
    EXPECT_EQ(limit.reserve(1), clock.now + 10s - 50ms);

    clock.now += 1s;
    limit.set(0);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(limit.reserve(1));
    limit.set(16 << 10);
    EXPECT_EQ(told, 2);
    // The nine seconds still booked are forgotten: the schedule begins now.
    EXPECT_FALSE(limit.reserve(1 << 10));
    EXPECT_EQ(limit.reserve(1), clock.now + 62500us);

    limit.forget(listener);
    limit.set(0);
    EXPECT_EQ(told, 2);
}

// A run's downloads under a limit, lifted while they go.
TEST(RateLimit, AppliesToARunAndChangesWhileItGoes) {
    test::FakeService service;
    const std::string data(4 << 20, 'x');
    Sha256 hash;
    hash.update(data.data(), data.size());
    service.put("/g/files/a.bin", data);
    service.put("/g/version.json",
                nlohmann::json{{"version", "1"},
                               {"baseUrl", "files"},
                               {"files", {{{"path", "a.bin"}, {"size", data.size()},
                                           {"hash", hash.finish_hex()}}}}}
                    .dump());
    TempDir dir;
    UpdateOptions options = test::quick_update_options(service.url("/g/version.json"), dir.path() / "game");
    const auto limit = std::make_shared<RateLimit>(1 << 20);

    // At 1 MiB a second the 4 MiB would take four seconds; the limit goes after one.
    const auto start = Clock::now();
    std::thread lift([&] {
        std::this_thread::sleep_for(1s);
        limit->set(0);
    });
    auto result = run_game_update(*test::quick_update_client(std::chrono::seconds(2), limit),
                                  options, [](ProgressEvent) {});
    lift.join();
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    const double took = seconds_since(start);
    EXPECT_GT(took, 0.9) << "held to the limit at first";
    EXPECT_LT(took, 2.5) << "and free once it was lifted";
}
