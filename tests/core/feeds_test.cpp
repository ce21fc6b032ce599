/*
 * Checks the two feeds, online count and news, from the parsing of an answer up to the repeating
 * loops. A loop fetches a body through a FetchBody, parses it, hands on a success, stays silent on
 * a failure and waits for its interval until its stop token is triggered. The parsers and address
 * check are tested on plain strings, the loops mainly with a scripted fetcher, and the HTTP
 * fetcher against a fake service. Each test ends its loop through a stop source or a jthread,
 * since a loop with a valid address does not end by itself.
 */
#include "core/feeds/feeds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "core/feeds/online.h"
#include "core/http/stop_after.h"
#include "support/fake_service.h"
#include "support/http_test_support.h"

using namespace dunmarr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(OnlineAnswer, CountFromEveryKindOfAnswer) {
    // Three outcomes: a count, 0 for valid JSON without a usable count, and nullopt for text that
    // is not accepted as JSON. Whole numbers written as 12.0 or 1e3 give 0, and so does
    // 18446744073709551616, one more than a std::uint64_t holds. A member given twice or a byte
    // that is not UTF-8 rejects the text.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {R"({"online": 12})", 12},
        {R"({"online": 1})", 1},
        {" \n{\"online\":7, \"other\": [1, {\"x\": null}]}\r\n", 7},
        {R"({"online": 18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
        // Well-formed, but no usable count: 0.
        {R"({"online": 0})", 0},
        {R"({"online": -3})", 0},
        {R"({"online": -0})", 0},
        {R"({"online": 2.5})", 0},
        {R"({"online": 12.0})", 0},
        {R"({"online": 1e3})", 0},
        {R"({"online": 18446744073709551616})", 0},
        {R"({"online": "12"})", 0},
        {R"({"online": true})", 0},
        {R"({"online": null})", 0},
        {R"({"players": 12})", 0},
        {R"([{"online": 12}])", 0},
        {"12", 0},
        {R"("twelve")", 0},
        // Not JSON: the previous count stays.
        {"<html><body><h1>502 Bad Gateway</h1></body></html>", std::nullopt},
        {R"({"online": 12)", std::nullopt},
        {R"({"online": 12} trailing)", std::nullopt},
        {"", std::nullopt},
        {R"({"online": 1, "online": 2})", std::nullopt},
        {"{\"online\": 1, \"name\": \"\xff\"}", std::nullopt},
    };
    for (auto [body, count] : cases) EXPECT_EQ(parse_online_count(body), count) << body;
}

TEST(OnlineAnswer, WindowCountSaturatesAt32Bits) {
    // The window takes a signed 32-bit number, so values above 2147483647 are held at that limit.
    // 2147483648 is the first that would turn negative in a plain conversion.
    EXPECT_EQ(online_count_for_window(0), 0);
    EXPECT_EQ(online_count_for_window(2147483647u), 2147483647);
    EXPECT_EQ(online_count_for_window(2147483648u), 2147483647);
    EXPECT_EQ(online_count_for_window(4294967297u), 2147483647);  // would wrap to 1
    EXPECT_EQ(online_count_for_window(std::numeric_limits<std::uint64_t>::max()), 2147483647);
}

TEST(NewsAnswer, PostsInOrderWithExtraMembersIgnored) {
    auto posts = parse_news(R"( [
        {"title": "Old", "date": "2024-01-05", "body": "first", "image": "https://x/y.png"},
        {"body": "second", "date": "5 janvier", "title": "New"}
    ] )");
    ASSERT_TRUE(posts);
    const std::vector<NewsPost> expected = {{"Old", "2024-01-05", "first"},
                                            {"New", "5 janvier", "second"}};
    EXPECT_EQ(*posts, expected);
    // An empty array is a valid answer with no posts. It must differ from nullopt, because it
    // clears the list while a failure leaves it alone.
    EXPECT_EQ(parse_news("[]"), std::vector<NewsPost>{});
}

TEST(NewsAnswer, OneBadPostRejectsTheWholeAnswer) {
    // Several of these start with a good post, so a parser that returned what it had read before
    // the error would be caught.
    const char* bad[] = {
        R"([{"title": "a", "date": "d", "body": "b"}, {"title": "a", "body": "b"}])",  // no date
        R"([{"title": "a", "date": "d", "body": "b", "title": "again"}])",  // member twice
        R"([{"title": "a", "date": 20240105, "body": "b"}])",               // wrong type
        R"([{"title": "a", "date": "d", "body": null}])",
        R"([{"title": "a", "date": "d", "body": "b"}, "text"])",
        R"({"title": "a", "date": "d", "body": "b"})",   // not an array
        R"([{"title": "a", "date": "d", "body": "b"})",  // truncated
        "<!DOCTYPE html><html><title>500 Internal Server Error</title></html>",
        "",
        "null",
    };
    for (const char* body : bad) EXPECT_EQ(parse_news(body), std::nullopt) << body;
}

TEST(FeedAddress, OnlyAbsoluteAddressesAreFetched) {
    EXPECT_TRUE(is_feed_address("http://127.0.0.1:8741/launcher/online.php"));
    EXPECT_FALSE(is_feed_address("/launcher/online.php"));  // an empty base address
    EXPECT_FALSE(is_feed_address("http://exa mple.org/launcher/online.php"));
    EXPECT_FALSE(is_feed_address(""));
}

namespace {

// Answers the feed's requests from a script, one entry per attempt, and
// requests stop once the script is used up.
struct ScriptedService {
    explicit ScriptedService(std::vector<std::optional<std::string>> script)
        : answers(std::move(script)) {}

    std::vector<std::optional<std::string>> answers;
    std::stop_source stop;
    std::vector<std::string> requested;
    std::vector<Clock::time_point> times;

    FetchBody fetcher() {
        return [this](const std::string& url, std::stop_token) -> std::optional<std::string> {
            requested.push_back(url);
            times.push_back(Clock::now());
            // The address has just been added to the list, so the first request has size 1 and
            // reads answer 0.
            auto answer = answers[requested.size() - 1];
            // The stop is requested before the last answer is returned. The loop therefore sees
            // the stop when that answer arrives, and a script needs one closing entry whose
            // content is not delivered.
            if (requested.size() == answers.size()) stop.request_stop();
            return answer;
        };
    }
};

}  // namespace

TEST(OnlineFeed, EachSuccessIsDeliveredAndFailuresAreSilent) {
    // 12 is delivered, the failed fetch and the HTML page are skipped, 1 is delivered, and "n/a"
    // is valid JSON without a usable count, so 0 is delivered.
    ScriptedService service{{R"({"online": 12})", std::nullopt, "<html>oops</html>",
                             R"({"online": 1})", R"({"online": "n/a"})", R"({"online": 1})"}};
    std::vector<std::int32_t> delivered;
    run_online_count(
        "http://127.0.0.1:9/launcher/online.php", service.fetcher(),
        [&](std::int32_t n) { delivered.push_back(n); }, service.stop.get_token(), 1ms);
    // The last answer arrives after the stop request and is dropped.
    EXPECT_EQ(delivered, (std::vector<std::int32_t>{12, 1, 0}));
    EXPECT_EQ(service.requested.size(), 6u);
    EXPECT_EQ(service.requested.front(), "http://127.0.0.1:9/launcher/online.php");
}

TEST(NewsFeed, EachSuccessReplacesTheListAndFailuresAreSilent) {
    // The empty list is delivered, the failed fetch and the post without a body are skipped, and
    // the full post is delivered. The closing nullopt triggers the stop.
    ScriptedService service{{"[]", std::nullopt, R"([{"title": "t", "date": "d"}])",
                             R"([{"title": "t", "date": "d", "body": "b"}])", std::nullopt}};
    std::vector<std::vector<NewsPost>> delivered;
    run_news_feed(
        "http://127.0.0.1:9/launcher/launcher_news.php", service.fetcher(),
        [&](std::vector<NewsPost> posts) { delivered.push_back(std::move(posts)); },
        service.stop.get_token(), 20ms);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_TRUE(delivered[0].empty());
    EXPECT_EQ(delivered[1], (std::vector<NewsPost>{{"t", "d", "b"}}));
    // The interval runs from the end of one attempt to the start of the next.
    for (std::size_t i = 1; i < service.times.size(); ++i)
        EXPECT_GE(service.times[i] - service.times[i - 1], 20ms);
}

TEST(Feeds, AddressThatIsNoUrlEndsTheTaskWithoutFetching) {
    // The script would stop a loop that did fetch after one request, so a wrong address check
    // fails the test instead of hanging it.
    ScriptedService service{{R"({"online": 3})"}};
    int delivered = 0;
    run_online_count(
        "/launcher/online.php", service.fetcher(), [&](std::int32_t) { ++delivered; },
        service.stop.get_token());
    run_news_feed(
        "", service.fetcher(), [&](std::vector<NewsPost>) { ++delivered; },
        service.stop.get_token());
    EXPECT_TRUE(service.requested.empty());
    EXPECT_EQ(delivered, 0);
}

TEST(Feeds, RealIntervalsAreCutShortWhenTheProgramEnds) {
    EXPECT_EQ(kNewsInterval, 300s);
    EXPECT_EQ(kOnlineInterval, 30s);
    // Guards the counter, which both feed threads and the waiting loop below use.
    std::mutex mutex;
    int fetches = 0;
    FetchBody fetch = [&](const std::string&, std::stop_token) -> std::optional<std::string> {
        std::lock_guard lock(mutex);
        ++fetches;
        return R"({"online": 5})";
    };
    auto start = Clock::now();
    {
        // At the end of the block the jthreads request a stop and are joined, which is the program
        // end being imitated.
        std::jthread news([&](std::stop_token stop) {
            run_news_feed(
                "http://127.0.0.1:9/n", fetch, [](auto) {}, stop);
        });
        std::jthread online([&](std::stop_token stop) {
            run_online_count(
                "http://127.0.0.1:9/o", fetch, [](auto) {}, stop);
        });
        // Waits up to about 500 rounds for both first fetches, so that the stop meets the feeds in
        // their intervals and not before they have begun.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (fetches == 2) break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }                       // both sleep their real interval now; the end of the program stops them
    EXPECT_EQ(fetches, 2);  // the first fetch comes at once
    // The intervals are 30 and 300 seconds. Ending within 2 shows that the wait itself listens to
    // the stop.
    EXPECT_LT(Clock::now() - start, 2s);
}

// Against the in-process stand-in of the update service.
namespace {

using dunmarr::test::FakeService;
using dunmarr::test::Fault;

// Answers path with `status` and `body`.
// A client as the launcher makes it, with its time-outs.
std::unique_ptr<HttpClient> launcher_client(std::shared_ptr<RateLimit> limit = nullptr) {
    HttpClientOptions options;
    options.rate_limit = std::move(limit);
    auto client = http_client(options);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return.
    EXPECT_TRUE(client.ok());
    return client.ok() ? std::move(*client) : nullptr;
}

void answer(FakeService& service, const std::string& path, int status, std::string body) {
    // Copies status and body into the handler, which runs for requests made after this function
    // has returned.
    service.route(path, [status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/html");
    });
}

}  // namespace

TEST(FeedFetcher, OneRequestWhateverTheStatus) {
    FakeService service;
    answer(service, "/launcher/online.php", 500, R"({"online": 12})");
    answer(service, "/launcher/launcher_news.php", 502, "<html><body>Bad Gateway</body></html>");
    auto client = launcher_client();
    auto fetch = http_feed_fetcher(*client);

    // The body is handed on even with status 500: the fetcher leaves it to the parser to decide
    // whether an answer is usable.
    EXPECT_EQ(fetch(service.url("/launcher/online.php"), {}), R"({"online": 12})");
    EXPECT_EQ(parse_online_count(*fetch(service.url("/launcher/online.php"), {})), 12u);
    auto page = fetch(service.url("/launcher/launcher_news.php"), {});
    ASSERT_TRUE(page);  // fetched, but no news in it
    EXPECT_EQ(parse_news(*page), std::nullopt);

    const auto requests = service.requests("/launcher/online.php");
    // One request for each of the two calls above, although both were answered with 500.
    ASSERT_EQ(requests.size(), 2u);  // no retries
    EXPECT_EQ(requests[0].get("User-Agent"), test::expected_user_agent());
    EXPECT_FALSE(requests[0].has("Cache-Control"));
}

TEST(FeedFetcher, BodyCutShortOrNoServiceIsAFailure) {
    FakeService service;
    service.put("/launcher/online.php", R"({"online": 123456})");
    // The fault is used up by the first request, so the second call gets the whole body. What
    // arrived of the cut one must not be returned as an answer.
    service.fail("/launcher/online.php", {Fault::cut_short(5)});
    auto client = launcher_client();
    auto fetch = http_feed_fetcher(*client);
    EXPECT_EQ(fetch(service.url("/launcher/online.php"), {}), std::nullopt);
    EXPECT_EQ(fetch(service.url("/launcher/online.php"), {}), R"({"online": 123456})");
    EXPECT_EQ(fetch("http://127.0.0.1:9/launcher/online.php", {}),
              std::nullopt);  // discard port: refused
}

TEST(FeedFetcher, AnswerOverTheCapIsAFailure) {
    FakeService service;
    // One byte over the cap of 1000 set below, with the length announced.
    service.put("/launcher/launcher_news.php", std::string(1001, ' '));
    service.put("/launcher/online.php", R"({"online": 1})");
    service.fail("/launcher/online.php", {Fault::chunked()});
    service.put("/launcher/chunked_news.php", std::string(1001, ' '));  // no length announced
    // Without an announced length the excess shows up while the body is being read. The small
    // chunked answer for the online count passes, so chunking as such is not what fails.
    service.fail("/launcher/chunked_news.php", {Fault::chunked()});
    auto client = launcher_client();
    auto fetch = http_feed_fetcher(*client, 1000);
    EXPECT_EQ(fetch(service.url("/launcher/launcher_news.php"), {}), std::nullopt);
    EXPECT_EQ(fetch(service.url("/launcher/chunked_news.php"), {}), std::nullopt);
    EXPECT_EQ(fetch(service.url("/launcher/online.php"), {}), R"({"online": 1})");
}

// The feeds share the program's client with the downloads, but not the
// player's speed limit: at a byte a second this body would take a day.
TEST(FeedFetcher, NotHeldToTheClientsSpeedLimit) {
    FakeService service;
    const std::string page(100'000, ' ');
    service.put("/launcher/launcher_news.php", page);
    auto client = launcher_client(std::make_shared<RateLimit>(1));
    // Ends the request after 20 seconds, so that a fetcher held to the limit fails the comparison
    // instead of blocking for 100000 seconds.
    const StopAfter patience(std::chrono::seconds(20), {});
    EXPECT_EQ(
        http_feed_fetcher(*client)(service.url("/launcher/launcher_news.php"), patience.token()),
        page);
}

TEST(FeedFetcher, StopEndsARequestTheServiceNeverAnswers) {
    FakeService service;
    service.put("/launcher/online.php", R"({"online": 1})");
    service.fail("/launcher/online.php", {Fault::stall()});
    std::stop_source stop;
    // Starts with a value, so that nullopt at the end can have come from the fetcher alone.
    std::optional<std::string> body = "unset";
    auto client = launcher_client();
    std::thread request([&] {
        body = http_feed_fetcher(*client)(service.url("/launcher/online.php"), stop.get_token());
    });
    // Waits up to about a second for the request to reach the service; a stop sent earlier would
    // test a request that had not begun.
    for (int i = 0; i < 500 && service.requests("/launcher/online.php").empty(); ++i)
        std::this_thread::sleep_for(2ms);
    const auto start = Clock::now();
    stop.request_stop();
    // Joining first makes the body written by the other thread readable here.
    request.join();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(body, std::nullopt);
}

TEST(OnlineFeed, ServiceThatComesBackIsPickedUpAtTheNextAttempt) {
    FakeService service;
    service.put("/launcher/online.php", R"({"online": 42})");
    // Two attempts meet a 503 and deliver nothing; the third gets the real body.
    service.fail("/launcher/online.php", {Fault::http_status(503), Fault::http_status(503)});
    std::stop_source stop;
    std::vector<std::int32_t> counts;
    auto client = launcher_client();
    run_online_count(
        service.url("/launcher/online.php"), http_feed_fetcher(*client),
        [&](std::int32_t n) {
            counts.push_back(n);
            // Stopping from within the delivery ends the loop after the first count, so exactly
            // one is collected from three requests.
            stop.request_stop();
        },
        stop.get_token(), 10ms);
    EXPECT_EQ(counts, std::vector<std::int32_t>{42});
    EXPECT_EQ(service.requests("/launcher/online.php").size(), 3u);
}
