// Waiting out a busy update service: the Retry-After rule, the backoff's
// random waits, the gate's countdown, and fetches that a busy answer does
// not fail.
#include "core/http/busy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/http/fetch.h"
#include "support/busy_clock.h"
#include "support/fake_service.h"
#include "support/http_test_support.h"

using namespace dunmarr;
using namespace dunmarr::test;
using namespace std::chrono_literals;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days(std::chrono::year(2027) / 1 / 3) + 10h;  // a Sunday, 10:00:00 UTC

UpdateError::HttpStatus busy(std::string retry_after = {}) {
    return {"http://x/version.json", 503, std::move(retry_after)};
}

TEST(RetryAfter, EitherFormHeldToItsBoundsAndAnythingElseIgnored) {
    const struct {
        const char* name;
        const char* value;
        std::optional<seconds> wait;  // nullopt: ignored
    } cases[] = {
        {"seconds", "40", 40s},
        {"no wait is a second", "0", 1s},
        {"longer than ten minutes", "3600", 600s},
        {"beyond any integer", "999999999999999999999999", 600s},
        {"a date 40 s ahead", "Sun, 03 Jan 2027 10:00:40 GMT", 40s},
        {"part of a second is a second", "Sun, 03 Jan 2027 10:00:00 GMT", 1s},
        {"a date passed", "Sat, 02 Jan 2027 10:00:00 GMT", 1s},
        {"a date a day ahead", "Mon, 04 Jan 2027 10:00:00 GMT", 600s},
        {"empty", "", std::nullopt},
        {"negative", "-5", std::nullopt},
        {"a fraction", "1.5", std::nullopt},
        {"space before", " 30", std::nullopt},
        {"space after", "30 ", std::nullopt},
        {"words", "soon", std::nullopt},
        {"a day that is not the date's", "Mon, 03 Jan 2027 10:00:40 GMT", std::nullopt},
        {"another time zone", "Sun, 03 Jan 2027 10:00:40 UTC", std::nullopt},
        {"RFC 850's form", "Sunday, 03-Jan-27 10:00:40 GMT", std::nullopt},
        {"no such day", "Sun, 31 Feb 2027 10:00:40 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(retry_after_wait(c.value, kNow), c.wait);
    }
}

TEST(BusyGate, AnsweredBusyWithoutRetryAfterWaitsAtRandomBelowADoublingCap) {
    std::vector<milliseconds> first, second;
    for (const std::uint64_t seed : {1u, 2u}) {
        BusyClock clock;
        BusyGate gate(clock.seams(seed));
        auto& waits = seed == 1 ? first : second;
        milliseconds cap = kFirstBackoffCap;
        for (int i = 0; i < 12; ++i) {
            const milliseconds wait = gate.refused(busy());
            EXPECT_GE(wait, 0ms) << i;
            EXPECT_LT(wait, cap) << i;
            waits.push_back(wait);
            cap = std::min<milliseconds>(cap * 2, kMaxBackoffCap);
        }
        // An answer that is not busy starts again from the first cap.
        gate.answered();
        EXPECT_LT(gate.refused(busy()), milliseconds(kFirstBackoffCap));
    }
    EXPECT_NE(first, second) << "two launchers refused together come back apart";
    // The waits are spread out over their range, not stuck at one end.
    EXPECT_GT(*std::max_element(first.begin() + 6, first.end()), 10s);

    // Without a seed of its own, each gate draws its own waits.
    std::set<milliseconds::rep> drawn;
    for (int i = 0; i < 4; ++i) {
        BusyClock clock;
        BusyGate gate(clock.seams(std::nullopt));
        for (int k = 0; k < 6; ++k) gate.refused(busy());
        drawn.insert(gate.refused(busy()).count());
    }
    EXPECT_GT(drawn.size(), 1u);
}

TEST(BusyGate, AWaitCountsDownEverySecondAndHoldsEveryRequest) {
    BusyClock clock;
    std::vector<long> told;
    int began = 0;
    BusyGate gate(
        clock.seams(), [&](seconds left) { told.push_back(static_cast<long>(left.count())); },
        [&] { ++began; });
    EXPECT_TRUE(gate.wait({}));  // open: no wait, nothing told
    EXPECT_EQ(clock.passed(), 0ms);
    // The Retry-After, and a random part of up to half of it.
    const milliseconds wait = gate.refused(busy("3"));
    EXPECT_GE(wait, 3s);
    EXPECT_LE(wait, 4500ms);
    // A shorter wait asked meanwhile does not open the gate sooner.
    EXPECT_LE(gate.refused(busy("1")), 1500ms);
    EXPECT_TRUE(gate.wait({}));
    EXPECT_EQ(clock.passed(), wait);
    std::vector<long> countdown;
    for (long left = std::chrono::ceil<seconds>(wait).count(); left >= 0; --left)
        countdown.push_back(left);
    EXPECT_EQ(told, countdown);
    EXPECT_EQ(began, 1);
    gate.answered();
    EXPECT_TRUE(gate.wait({}));  // open again
    EXPECT_EQ(clock.passed(), wait);

    // A stop ends a wait at once.
    gate.refused(busy("600"));
    std::stop_source stop;
    clock.on_sleep([&](milliseconds, std::stop_token) {
        stop.request_stop();
        return false;
    });
    EXPECT_FALSE(gate.wait(stop.get_token()));
    EXPECT_EQ(clock.passed(), wait);
}

// Launchers told the same Retry-After at the same moment come back apart.
TEST(BusyGate, ARetryAfterIsSpreadOverHalfAsLongAgain) {
    std::set<milliseconds::rep> waits;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        BusyClock clock;
        const milliseconds wait = BusyGate(clock.seams(seed)).refused(busy("40"));
        EXPECT_GE(wait, 40s);
        EXPECT_LE(wait, 60s);
        waits.insert(wait.count());
    }
    EXPECT_GT(waits.size(), 15u);
    // Never past the longest wait.
    BusyClock clock;
    EXPECT_EQ(BusyGate(clock.seams()).refused(busy("600")), 600s);
}

// After a wait one request goes first; the others follow its answer, or
// wait anew when it was refused as well.
TEST(BusyGate, AfterAWaitOneRequestGoesFirst) {
    BusyClock clock;
    BusyGate gate(clock.seams());
    gate.refused(busy("2"));
    EXPECT_FALSE(gate.is_open());
    ASSERT_TRUE(gate.wait({}));  // the first
    EXPECT_FALSE(gate.is_open());
    std::atomic<bool> passed{false};
    std::jthread second([&] {
        gate.wait({});
        passed = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(passed) << "went before the first was answered";
    const auto refused_at = clock.passed();
    gate.refused(busy("2"));  // the first was refused too: the second waits it out
    second.join();
    EXPECT_TRUE(passed);
    EXPECT_GE(clock.passed() - refused_at, 2s);
    gate.answered();
    EXPECT_TRUE(gate.is_open());

    // A stop ends the wait for the first's answer.
    gate.refused(busy("1"));
    ASSERT_TRUE(gate.wait({}));
    std::stop_source stop;
    std::jthread third([&] { passed = gate.wait(stop.get_token()); });
    stop.request_stop();
    third.join();
    EXPECT_FALSE(passed);
}

// A real sleep that a stop cuts short: closing the launcher ends a long wait at once.
TEST(BusyGate, StopEndsARealWaitAtOnce) {
    BusyGate gate;
    gate.refused(busy("600"));
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.wait(stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

class FetchBusy : public ::testing::Test {
  protected:
    FakeService service;
    std::unique_ptr<HttpClient> client = quick_client();
    RecordedWaits waits;  // of the real errors' retries
    BusyClock clock;
    const std::string path = "/launcher/Dunmarr/version.json";

    // Answers the statuses in turn (each with its Retry-After, if any), then the document.
    void answer(std::vector<std::pair<int, std::string>> statuses) {
        auto left = std::make_shared<std::vector<std::pair<int, std::string>>>(std::move(statuses));
        auto mutex = std::make_shared<std::mutex>();
        service.route(path, [left, mutex](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(*mutex);
            if (left->empty()) return res.set_content(R"({"version":"1"})", "application/json");
            const auto [status, retry_after] = left->front();
            left->erase(left->begin());
            res.status = status;
            if (!retry_after.empty()) res.set_header("Retry-After", retry_after);
        });
    }
    UpdateResult<std::string> fetch(BusyGate& gate) {
        return fetch_bytes(*client, service.url(path), {}, waits.wait(), build::kMaxDocumentBytes,
                           &gate);
    }
};

TEST_F(FetchBusy, ABusyServerIsAskedAgainWhenItSaysInEitherForm) {
    clock.start_at(kNow);
    BusyGate gate(clock.seams());
    answer({{503, "7"}, {429, "Sun, 03 Jan 2027 10:00:20 GMT"}, {503, "garbage"}});
    auto body = fetch(gate);
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(service.requests(path).size(), 4u);
    EXPECT_TRUE(waits.delays().empty()) << "a busy answer is not a failed attempt";
    // 7 s; then until 10:00:20; then a backoff below 2 s (each Retry-After
    // with up to half of it more).
    EXPECT_GE(clock.passed(), 20s);
    EXPECT_LT(clock.passed(), 32s);
}

TEST_F(FetchBusy, BusyAnswersDoNotCountAmongTheAttempts) {
    BusyGate gate(clock.seams());
    // Ten busy answers would be three failed attempts over; real errors still are.
    std::vector<std::pair<int, std::string>> statuses(10, {429, ""});
    statuses.insert(statuses.begin() + 3, {500, ""});
    answer(statuses);
    auto body = fetch(gate);
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(waits.delays(), (std::vector<long>{1}));

    answer({{500, ""}, {503, "1"}, {502, ""}, {503, "1"}, {500, ""}});
    body = fetch(gate);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().display_text(), "HTTP 500 for " + service.url(path));
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 1, 2}));
}

}  // namespace
