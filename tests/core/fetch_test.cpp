/*
 * Runs fetch_bytes against an HTTP service inside the test process and pins down what it returns,
 * how often it asks and how long it waits between attempts. A test first stores documents, routes
 * or queued faults in the service, then fetches, then compares the result with the requests the
 * service logged. Where the recorded wait is handed in, the delays are checked as whole seconds;
 * where it is left out, the test measures the clock instead. The later tests add a stop from
 * another thread, one client shared by several threads, and a lower bound on transfer speed.
 */
#include "core/http/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/fake_service.h"
#include "support/http_test_support.h"

using namespace dunmarr;
using namespace dunmarr::test;
using namespace std::chrono_literals;

namespace {

class FetchBytes : public ::testing::Test {
  protected:
    // The service comes first because doc_url asks it for an address while the members are being
    // initialised, and because members are destroyed in reverse order, so it outlives the client.
    FakeService service;
    std::unique_ptr<HttpClient> client = quick_client();
    RecordedWaits waits;
    const std::string doc_url = service.url("/launcher/Dunmarr/version.json");

    // This body is 15 bytes long, a number the cut-short test relies on.
    void SetUp() override { service.put("/launcher/Dunmarr/version.json", R"({"version":"1"})"); }

    UpdateResult<std::string> fetch(std::stop_token stop = {}) {
        return fetch_bytes(*client, doc_url, stop, waits.wait());
    }
    std::size_t requests() const {
        // Attempts that met a fault are counted too, so this is the number of tries and not of
        // successes.
        return service.requests("/launcher/Dunmarr/version.json").size();
    }
};

TEST_F(FetchBytes, ReturnsTheBodyWithUserAgentAndNoCache) {
    auto body = fetch();
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(*body, R"({"version":"1"})");
    const auto seen = service.requests("/launcher/Dunmarr/version.json");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].get("User-Agent"), expected_user_agent());
    EXPECT_EQ(seen[0].get("Cache-Control"), "no-cache");
    EXPECT_TRUE(waits.delays().empty());
}

TEST_F(FetchBytes, RetriesServerErrorsAfterOneThenTwoSeconds) {
    // Each queued fault uses up one request: the first gets 500, the second 502, and the third
    // finds the queue empty and gets the stored body. That makes three requests with two waits
    // between them.
    service.fail("/launcher/Dunmarr/version.json",
                 {Fault::http_status(500), Fault::http_status(502)});
    auto body = fetch();
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(*body, R"({"version":"1"})");
    EXPECT_EQ(requests(), 3u);
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 2}));
}

TEST_F(FetchBytes, RealRetryWaitLastsASecond) {
    service.fail("/launcher/Dunmarr/version.json", {Fault::http_status(500)});
    const auto start = std::chrono::steady_clock::now();
    // No wait is handed in, so the default one runs and the lower bound of one second can only be
    // met by really waiting.
    auto body = fetch_bytes(*client, doc_url);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_GE(took, 1s);
    // A wait in the wrong unit would last far longer; a busy machine (or Wine)
    // adds some hundreds of milliseconds.
    EXPECT_LT(took, 4s);
}

TEST_F(FetchBytes, StatusesAreRetriedOnlyWhenTransient) {
    struct Case {
        int status;
        std::size_t requests;
    };
    // The second number is the attempts expected. 408 is the one client error here that is tried
    // again, while 404 and 403 end the fetch at the first answer.
    for (const Case c : {Case{404, 1}, Case{403, 1}, Case{408, 3}, Case{500, 3}, Case{502, 3}}) {
        SCOPED_TRACE(c.status);
        const std::string path = "/status-" + std::to_string(c.status);
        const std::string url = service.url(path);
        // Each status has a path of its own, so its request count starts at zero. The handler
        // holds c by reference, which works because the path is requested only within this turn of
        // the loop.
        service.route(
            path, [&](const httplib::Request&, httplib::Response& res) { res.status = c.status; });
        // A fresh recorder for each case keeps the delays of earlier statuses out of the count.
        RecordedWaits w;
        auto body = fetch_bytes(*client, url, {}, w.wait());
        ASSERT_FALSE(body.ok());
        const auto* status = body.error().get_if<UpdateError::HttpStatus>();
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->status, c.status);
        EXPECT_EQ(status->url, url);
        EXPECT_EQ(service.requests(path).size(), c.requests);
        // Waits lie between attempts, with none after the last: three requests give two waits, and
        // one request gives none.
        EXPECT_EQ(w.delays().size(), c.requests - 1);
    }
}

TEST_F(FetchBytes, NotFoundNamesTheRequestedAddressEvenAfterARedirect) {
    const std::string moved = service.url("/moved.json");
    service.route("/moved.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(service.url("/gone.json"));
    });
    auto body = fetch_bytes(*client, moved, {}, waits.wait());
    ASSERT_FALSE(body.ok());
    // The 404 comes from /gone.json, yet the message must carry the address the caller passed in.
    // The single request below shows that a 404 behind a redirect is not retried either.
    EXPECT_EQ(body.error().display_text(), "HTTP 404 for " + moved);
    EXPECT_EQ(service.requests("/gone.json").size(), 1u);
}

TEST_F(FetchBytes, FollowsRedirects) {
    service.route("/old.json", [&](const httplib::Request&, httplib::Response& res) {
        // The redirect carries a body of its own, which must not end up in the result. Its
        // Location is a bare path, so it also has to be resolved against the address of the
        // request.
        res.set_content("moved here, ignore me", "text/plain");
        res.status = 302;
        res.set_header("Location", "/launcher/Dunmarr/version.json");
    });
    auto body = fetch_bytes(*client, service.url("/old.json"), {}, waits.wait());
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(*body, R"({"version":"1"})");
}

TEST_F(FetchBytes, RedirectLoopEndsAfterTenHops) {
    service.route("/loop.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(service.url("/loop.json"));
    });
    auto body = fetch_bytes(*client, service.url("/loop.json"), {}, waits.wait());
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().kind(), UpdateError::Kind::Http) << body.error().display_text();
    // Three attempts, each the first request and ten redirects.
    EXPECT_EQ(service.requests("/loop.json").size(), 33u);
}

TEST_F(FetchBytes, BodyOverTheCapIsTooLargeAndRetried) {
    constexpr std::uint64_t kCap = 64 * 1024;
    // An endless chunked body, and a body whose announced length is too long.
    service.route("/endless.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json",
                                         [](std::size_t, httplib::DataSink& sink) {
                                             // Four blocks make exactly 65536 bytes, so the fifth
                                             // passes the cap. The provider never reports an end,
                                             // so the transfer stops only when the client gives up
                                             // and the write fails.
                                             static const std::string block(16384, ' ');
                                             return sink.write(block.data(), block.size());
                                         });
    });
    service.put("/announced.json", std::string(kCap + 1, ' '));
    service.put("/fits.json", std::string(kCap, ' '));
    for (const char* path : {"/endless.json", "/announced.json"}) {
        SCOPED_TRACE(path);
        const std::size_t before = service.requests(path).size();
        auto body = fetch_bytes(*client, service.url(path), {}, waits.wait(), kCap);
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error().kind(), UpdateError::Kind::TooLarge);
        EXPECT_EQ(body.error().display_text(), "network error: response larger than 65536 bytes");
        EXPECT_EQ(service.requests(path).size() - before, 3u);
    }
    // The cap is inclusive: a body of exactly 65536 bytes arrives, while /announced.json with one
    // byte more is refused.
    auto fits = fetch_bytes(*client, service.url("/fits.json"), {}, waits.wait(), kCap);
    ASSERT_TRUE(fits.ok()) << fits.error().display_text();
    EXPECT_EQ(fits->size(), kCap);
}

TEST_F(FetchBytes, BodyCutShortIsASizeMismatchAndRetried) {
    // One fault for each of the three attempts; with only two, the last attempt would succeed and
    // there would be no error to look at.
    service.fail("/launcher/Dunmarr/version.json",
                 {Fault::cut_short(5), Fault::cut_short(5), Fault::cut_short(5)});
    auto body = fetch();
    ASSERT_FALSE(body.ok());
    const auto* size = body.error().get_if<UpdateError::SizeMismatch>();
    ASSERT_NE(size, nullptr) << body.error().display_text();
    EXPECT_EQ(size->path, doc_url);
    EXPECT_EQ(size->expected, 15u);
    EXPECT_EQ(size->actual, 5u);
    EXPECT_EQ(body.error().display_text(), doc_url + ": expected 15 bytes, got 5");
    EXPECT_EQ(requests(), 3u);
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 2}));
}

TEST_F(FetchBytes, ChunkedBodyWithoutLengthIsAccepted) {
    std::string big(100000, 'x');
    service.put("/big.json", big);
    // A chunked answer announces no length, so there is no size to hold the body against, and the
    // missing length must not count as a mismatch.
    service.fail("/big.json", {Fault::chunked()});
    auto body = fetch_bytes(*client, service.url("/big.json"), {}, waits.wait());
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(*body, big);
}

TEST_F(FetchBytes, SilentServerTimesOutAndIsRetried) {
    // Nobody requests a stop here, so the client's own time-out has to end the first attempt. The
    // second finds no fault left and gets the document.
    service.fail("/launcher/Dunmarr/version.json", {Fault::stall()});
    auto body = fetch();
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(waits.delays(), (std::vector<long>{1}));
}

TEST_F(FetchBytes, TransportFailuresAreHttpErrorsAndRetried) {
    std::string closed;
    {
        // The service lives only inside this block. Its address is copied out, and by the time of
        // the fetch nothing of it is left to answer.
        FakeService gone;
        closed = gone.url("/version.json");
    }
    auto body = fetch_bytes(*client, closed, {}, waits.wait());
    ASSERT_FALSE(body.ok());
    ASSERT_EQ(body.error().kind(), UpdateError::Kind::Http);
    EXPECT_TRUE(body.error().display_text().starts_with("network error: "))
        << body.error().display_text();
    // Some reason must follow the prefix, so an empty transport message would fail here.
    EXPECT_GT(body.error().display_text().size(), std::string("network error: ").size());
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 2}));
}

TEST_F(FetchBytes, OnlyHttpAndHttpsAddressesAreFetched) {
    auto body = fetch_bytes(*client, "file:///etc/hostname", {}, waits.wait());
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().kind(), UpdateError::Kind::Http);
}

TEST_F(FetchBytes, StopEndsASilentRequestAtOnce) {
    HttpClientOptions patient;  // the real 30 s stall time-out
    auto real_client = http_client(patient);
    ASSERT_TRUE(real_client.ok());
    service.fail("/launcher/Dunmarr/version.json", {Fault::stall()});
    std::stop_source stop;
    // Declared after the stop source, the thread is joined before the source it uses is destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    auto body = fetch_bytes(**real_client, doc_url, stop.get_token());
    // The stop comes after 200 ms, which leaves the fetch half a second to notice it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().kind(), UpdateError::Kind::Paused);
}

TEST_F(FetchBytes, StopCutsTheRetryWaitShort) {
    service.fail("/launcher/Dunmarr/version.json", {Fault::http_status(500)});
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // The 500 arrives at once, so the stop at 200 ms falls into the real one-second wait.
    // Returning within 800 ms shows the wait was cut, and the single request shows that no further
    // attempt followed.
    auto body = fetch_bytes(*client, doc_url, stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().kind(), UpdateError::Kind::Paused);
    EXPECT_EQ(requests(), 1u);
}

TEST_F(FetchBytes, OneClientServesSeveralThreads) {
    std::string doc(300000, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats. It begins
    // with a zero byte, so a body handled as a C string would come out empty.
    for (std::size_t i = 0; i < doc.size(); ++i) doc[i] = static_cast<char>(i * 7);
    service.put("/shared.bin", doc);
    std::vector<std::jthread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto body = fetch_bytes(*client, service.url("/shared.bin"), {}, waits.wait());
                if (body.ok() && *body == doc) ++good;
            }
        });
    }
    // Destroying the jthreads joins them, so the count is final before it is read. It is also
    // needed because good is declared after threads and would otherwise be destroyed while they
    // still use it.
    threads.clear();
    EXPECT_EQ(good.load(), 40);
}

// A document that trickles (2 bytes a second, never silent) fails each
// attempt soon after the grace time, as a transport failure that is retried;
// one that comes steadily above the pace arrives, however long it takes.
TEST_F(FetchBytes, ATrickledDocumentFailsWithinItsPace) {
    auto paced = document_pace_client(1024);
    // At 2 bytes a second these 3000 bytes would take 1500 s, and because some keep arriving, a
    // time-out on silence alone would not end the transfer.
    service.put("/slow.json", std::string(3000, ' '));
    service.fail("/slow.json", std::vector<Fault>(3, Fault::trickle(2)));
    // Should the pace not hold, the stop ends the test instead of the trickle.
    std::stop_source stop;
    // The parameter is the jthread's own token, separate from the stop source. Leaving the test
    // requests it, which ends the sleep early, so a passing test does not sit out the ten seconds.
    // If the guard does fire, the fetch ends as paused and the check for an Http error fails.
    std::jthread guard([&](std::stop_token done) {
        if (platform::sleep_for(10s, done)) stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    auto body = fetch_bytes(*paced, service.url("/slow.json"), stop.get_token(), waits.wait());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(body.ok());
    ASSERT_EQ(body.error().kind(), UpdateError::Kind::Http) << body.error().display_text();
    EXPECT_TRUE(body.error().display_text().starts_with("network error: too slow: "))
        << body.error().display_text();
    EXPECT_EQ(service.requests("/slow.json").size(), 3u);
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 2}));
    // Three attempts of about 0.5 s each, with room for a busy machine.
    EXPECT_LT(took, 6s);

    // About 2,000 bytes a second: 1.5 s for the whole, within the pace throughout.
    service.fail("/slow.json", {Fault::trickle(2000)});
    // The same client and stop source serve again, so the guard's ten seconds cover both fetches.
    // The recorded delays were checked before this call, which adds nothing to that check.
    auto steady = fetch_bytes(*paced, service.url("/slow.json"), stop.get_token(), waits.wait());
    ASSERT_TRUE(steady.ok()) << steady.error().display_text();
    EXPECT_EQ(steady->size(), 3000u);
}

}  // namespace
