// The speed limit: one schedule shared by every transfer, started afresh by a
// new limit, which those that wait hear of, and followed by a run's downloads
// as it changes. That a stop ends a transfer resting under the limit at once
// is the HTTP client's (http_client_test.cpp).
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

double seconds_since(RateLimit::Clock::time_point start) {
    return std::chrono::duration<double>(RateLimit::Clock::now() - start).count();
}

}  // namespace

TEST(RateLimit, BookingsTogetherStayAtTheLimit) {
    RateLimit unlimited;
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(unlimited.reserve(1 << 20));

    // Two takers of 64 KiB blocks, each waiting for its turn, share 4 MiB a
    // second: 2 MiB take half a second.
    RateLimit limit(4 << 20);
    const auto start = RateLimit::Clock::now();
    auto taker = [&] {
        for (int i = 0; i < 16; ++i)
            if (const auto turn = limit.reserve(64 << 10)) std::this_thread::sleep_until(*turn);
    };
    std::thread other(taker);
    taker();
    other.join();
    const double took = seconds_since(start);
    EXPECT_GT(took, 0.40);
    EXPECT_LT(took, 0.75);
}

// A new limit starts the schedule afresh, and those that wait for a turn hear of it.
TEST(RateLimit, ANewLimitStartsAfreshAndIsTold) {
    RateLimit limit(10 << 10);
    int told = 0;
    const std::uint64_t listener = limit.on_change([&] { ++told; });
    EXPECT_FALSE(limit.reserve(100 << 10));  // ten seconds' worth: the next one waits
    const auto turn = limit.reserve(1);
    ASSERT_TRUE(turn);
    EXPECT_GT(std::chrono::duration<double>(*turn - RateLimit::Clock::now()).count(), 9.0);

    limit.set(0);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(limit.reserve(1));
    limit.set(10 << 10);
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(limit.reserve(1));  // the ten seconds booked before are forgotten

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
    const auto start = RateLimit::Clock::now();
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
