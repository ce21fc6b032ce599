// The HTTP client on its own: stops, stalls, handlers that throw or wait,
// requests sent ahead and dropped, the speed limit shared between transfers
// and the document pace, proxies.
#include "core/http/http_client.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/http/fetch.h"
#include "support/fake_service.h"
#include "support/http_test_support.h"
#include "support/scoped_env.h"

using namespace dunmarr;
using namespace dunmarr::test;
using namespace std::chrono_literals;

namespace {

// Several transfers of one client at once, each waiting in its own way (a
// server silent before its answer, one silent in the middle of the body, the
// speed limit): a stop ends every one within 100 ms.
TEST(HttpClient, StopEndsEveryTransferWithin100Milliseconds) {
    FakeService service;
    const std::string body(4 << 20, 'x');
    service.put("/silent", body);
    service.fail("/silent", {Fault::stall(), Fault::stall()});
    service.put("/limited", body);
    HttpClientOptions options;  // the real 30 s stall time-out
    options.rate_limit = std::make_shared<RateLimit>(64 * 1024);
    auto client = http_client(options);
    ASSERT_TRUE(client.ok());
    std::stop_source stop;
    std::atomic<int> bodies_begun{0};
    std::vector<std::chrono::steady_clock::time_point> ended(4);
    std::vector<std::optional<HttpFailure::Kind>> kinds(4);
    {
        std::vector<std::jthread> transfers;
        for (int i = 0; i < 4; ++i)
            transfers.emplace_back([&, i] {
                HttpHandlers handlers;
                bool counted = false;
                handlers.on_body = [&](std::span<const char>) {
                    if (!counted) ++bodies_begun;
                    counted = true;
                    return HttpVerdict::go_on();
                };
                const std::string path = i < 2 ? "/silent" : "/limited";
                auto result = (*client)->get({service.url(path), {}}, handlers, stop.get_token());
                ended[i] = std::chrono::steady_clock::now();
                if (!result) kinds[i] = result.error().kind;
            });
        // Both limited transfers are under way, the silent ones waiting.
        for (int i = 0; i < 100 && bodies_begun < 2; ++i) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(bodies_begun.load(), 2);
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        transfers.clear();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_LT(ended[i] - stopped, 100ms);
            EXPECT_EQ(kinds[i], HttpFailure::Kind::Stopped);
        }
    }
}

// A handler that keeps its request waiting longer than the stall time-out
// (a disk that stalls, an antivirus scan) is not a silent server: the
// transfer waits for it and then runs to its end.
TEST(HttpClient, AHandlerSlowerThanTheStallTimeOutIsNoStall) {
    FakeService service;
    std::string body(4 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
    service.put("/big.bin", body);
    auto client = quick_client();  // a 1 s stall time-out
    std::string got;
    HttpHandlers handlers;
    handlers.on_body = [&](std::span<const char> block) {
        if (got.empty()) std::this_thread::sleep_for(2500ms);
        got.append(block.data(), block.size());
        return HttpVerdict::go_on();
    };
    auto response = client->get({service.url("/big.bin"), {}}, handlers, {});
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_TRUE(got == body);
}

TEST(HttpClient, ConnectionRefusedIsATransportFailure) {
    auto client = quick_client();
    int port;
    {
        FakeService gone;
        port = gone.port();
    }
    auto response = client->get({"http://127.0.0.1:" + std::to_string(port) + "/x", {}}, {}, {});
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, HttpFailure::Kind::Transport);
    EXPECT_FALSE(response.error().message.empty());
}

TEST(HttpClient, ExceptionsInHandlersEndTheRequestWithTheirText) {
    FakeService service;
    service.put("/doc", "body");
    service.put("/big", std::string(4 << 20, 'b'));  // still arriving when the handler throws
    auto client = quick_client();
    const HttpHandlers throwing_head{
        [](const HttpResponseHead&) -> HttpVerdict { throw std::bad_alloc(); }, {}};
    const HttpHandlers throwing_body{
        [](const HttpResponseHead&) { return HttpVerdict::go_on(); },
        [](std::span<const char>) -> HttpVerdict { throw std::runtime_error("disk on fire"); }};
    const struct {
        const HttpHandlers* handlers;
        const char* path;
        const char* text;
    } cases[] = {{&throwing_head, "/doc", "out of memory"},
                 {&throwing_body, "/big", "disk on fire"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto response = client->get({service.url(c.path), {}}, *c.handlers, {});
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error().kind, HttpFailure::Kind::Transport);
        EXPECT_EQ(response.error().message, c.text);
    }
    // The client goes on serving after the requests it let go of.
    auto after = fetch_bytes(*client, service.url("/doc"));
    ASSERT_TRUE(after.ok()) << after.error().display_text();
    EXPECT_EQ(*after, "body");
}

// A request sent ahead is answered while its caller does other work, and
// read later whole; a call is read once.
TEST(HttpClient, ARequestSentAheadIsAnsweredBeforeItIsRead) {
    FakeService service;
    std::string body(300000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13);
    service.put("/next.bin", body);
    auto client = quick_client();
    const std::unique_ptr<HttpCall> call = client->send({service.url("/next.bin"), {}});
    ASSERT_NE(call, nullptr);
    for (int i = 0; i < 250 && service.requests("/next.bin").empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(service.requests("/next.bin").size(), 1u);
    std::string got;
    HttpHandlers handlers;
    handlers.on_body = [&](std::span<const char> block) {
        got.append(block.data(), block.size());
        return HttpVerdict::go_on();
    };
    auto response = client->receive(*call, handlers, {});
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->head.status, 200);
    EXPECT_TRUE(got == body);
    EXPECT_FALSE(client->receive(*call, handlers, {}).ok());
    EXPECT_EQ(service.requests("/next.bin").size(), 1u);
}

// A call dropped unread lets go of its transfer at once, rather than keep
// the server's answer waiting until a time-out.
TEST(HttpClient, ACallDroppedUnreadEndsItsTransfer) {
    FakeService service;
    std::atomic<bool> writing{false}, cut{false};
    service.route("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](std::size_t, httplib::DataSink& sink) {
                                             const std::string block(64 * 1024, 'e');
                                             writing = true;
                                             if (sink.write(block.data(), block.size())) return true;
                                             cut = true;
                                             return false;
                                         });
    });
    auto client = quick_client();
    auto call = client->send({service.url("/endless"), {}});
    ASSERT_NE(call, nullptr);
    for (int i = 0; i < 250 && !writing; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(writing);
    call.reset();
    // The server's own write time-out would end it after 5 s.
    for (int i = 0; i < 100 && !cut; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(cut);
    service.put("/doc", "body");
    auto after = fetch_bytes(*client, service.url("/doc"));
    ASSERT_TRUE(after.ok()) << after.error().display_text();
    EXPECT_EQ(*after, "body");
}

// The time a document rests under the player's speed limit, or waits for its
// caller, is not held against it: both arrive whole, though by the wall
// clock they fall behind the pace asked for within a second or two.
TEST(HttpClient, ADocumentThatRestsOrWaitsIsNotTooSlow) {
    const struct {
        const char* name;
        std::size_t size;
        std::uint64_t pace;   // bytes a second after half a second
        std::uint64_t limit;  // bytes a second; 0: none
        std::chrono::milliseconds handler_wait;
    } cases[] = {
        // Two seconds at the limit, a quarter of the pace.
        {"resting under the speed limit", 128 * 1024, 256 * 1024, 64 * 1024, 0ms},
        // The first 1 MiB (a queue) waits two seconds for the caller.
        {"waiting for its caller", 4 << 20, 2 << 20, 0, 2000ms},
    };
    FakeService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string doc(c.size, '\0');
        for (std::size_t i = 0; i < doc.size(); ++i) doc[i] = static_cast<char>(i * 7);
        service.put("/doc.json", doc);
        auto paced =
            document_pace_client(c.pace, c.limit ? std::make_shared<RateLimit>(c.limit) : nullptr);
        std::string got;
        bool waited = false;
        HttpHandlers handlers;
        handlers.on_body = [&](std::span<const char> block) {
            if (!std::exchange(waited, true)) std::this_thread::sleep_for(c.handler_wait);
            got.append(block.data(), block.size());
            return HttpVerdict::go_on();
        };
        const HttpRequest request{service.url("/doc.json"), {}, /*document=*/true};
        auto response = paced->get(request, handlers, {});
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_TRUE(got == doc);
    }
}

// Transfers under one speed limit share it turn by turn: none waits for
// another to end.
TEST(HttpClient, TransfersUnderOneLimitShareIt) {
    FakeService service;
    service.put("/a", std::string(2 << 20, 'a'));
    service.put("/b", std::string(2 << 20, 'b'));
    HttpClientOptions options;
    options.rate_limit = std::make_shared<RateLimit>(2 << 20);  // both together: two seconds
    auto client = http_client(options);
    ASSERT_TRUE(client.ok());
    std::array<std::atomic<std::uint64_t>, 2> received{};
    {
        std::vector<std::jthread> transfers;
        for (int i = 0; i < 2; ++i)
            transfers.emplace_back([&, i] {
                HttpHandlers handlers;
                handlers.on_body = [&](std::span<const char> block) {
                    received[i] += block.size();
                    return HttpVerdict::go_on();
                };
                auto result = (*client)->get({service.url(i ? "/b" : "/a"), {}}, handlers, {});
                EXPECT_TRUE(result.ok());
            });
        std::this_thread::sleep_for(1s);
        // Halfway each has about 1 MiB; one taking every turn would have
        // all of its 2 MiB and the other nothing.
        EXPECT_GT(received[0].load(), 512u << 10);
        EXPECT_GT(received[1].load(), 512u << 10);
    }
    EXPECT_EQ(received[0].load() + received[1].load(), 4u << 20);
}

TEST(HttpClient, ProxyFromTheEnvironmentOrTheOptions) {
    FakeService proxy;
    proxy.route("http://update.invalid/version.json",
                [](const httplib::Request&, httplib::Response& res) {
                    res.set_content("via proxy", "text/plain");
                });
    auto client = quick_client();
    for (const char* name : {"http_proxy", "ALL_PROXY"}) {
        SCOPED_TRACE(name);
        ScopedEnv lower("http_proxy", std::nullopt), upper("HTTP_PROXY", std::nullopt),
            all("ALL_PROXY", std::nullopt), none("NO_PROXY", std::nullopt),
            none_lower("no_proxy", std::nullopt);
        ScopedEnv chosen(name, proxy.url(""));
        auto body = fetch_bytes(*client, "http://update.invalid/version.json");
        ASSERT_TRUE(body.ok()) << body.error().display_text();
        EXPECT_EQ(*body, "via proxy");
    }
    HttpClientOptions options;
    options.http_proxy = proxy.url("");
    auto proxied = http_client(options);
    ASSERT_TRUE(proxied.ok());
    auto body = fetch_bytes(**proxied, "http://update.invalid/version.json");
    ASSERT_TRUE(body.ok()) << body.error().display_text();
    EXPECT_EQ(*body, "via proxy");
    EXPECT_EQ(proxy.requests("http://update.invalid/version.json").size(), 3u);

    // A name on the bypass list is reached directly (here a closed port).
    options.no_proxy = "example.com,127.0.0.1";
    auto bypassing = http_client(options);
    ASSERT_TRUE(bypassing.ok());
    RecordedWaits waits;
    const auto direct =
        fetch_bytes(**bypassing, "http://127.0.0.1:1/version.json", {}, waits.wait());
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().kind(), UpdateError::Kind::Http);
    EXPECT_TRUE(proxy.requests("http://127.0.0.1:1/version.json").empty());
}

}  // namespace
