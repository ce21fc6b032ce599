// One client's requests against nginx on loopback, over http and over https
// with HTTP/2: kept connections serve the next requests, and a request whose
// handler is slow holds back only itself, with little of its body in memory
// meanwhile. nginx names the connection and the protocol of every answer in
// two headers.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/http/http_client.h"
#include "support/nginx_server.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace dunmarr;
using namespace dunmarr::test;

namespace {

// The byte at offset i of every served file: a pattern that a lost, doubled
// or reordered block breaks.
char pattern(std::uint64_t i) {
    return static_cast<char>((i * 131) ^ (i >> 12));
}

void write_pattern(const fs::path& path, std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = pattern(i);
    write_bytes(path, bytes);
}

// Resident memory of this process; `trim` first gives the free heap back to
// the system, so that what a test allocates afterwards shows.
std::uint64_t resident_bytes(bool trim = false) {
    if (trim) ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

constexpr std::uint64_t kLarge = 32 << 20;

// nginx serving www over http, or over https with HTTP/2 and a certificate
// made for the test, and a client that trusts it.
class Service {
  public:
    Service(const fs::path& nginx, bool tls) : tls_(tls) {
        write_pattern(dir_ / "www/small.bin", 64 << 10);
        write_pattern(dir_ / "www/medium.bin", 4 << 20);
        write_pattern(dir_ / "www/large.bin", kLarge);
        // Answers name their connection and protocol.
        std::string extra =
            "add_header X-Connection $connection always;\n"
            "    add_header X-Protocol $server_protocol always;";
        port_ = NginxServer::free_port();
        const fs::path cert = dir_ / "server.pem", key = dir_ / "server.key";
        if (tls_) {
            const auto made = run_shell(
                "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=DunMarr test' "
                "-addext 'subjectAltName=IP:127.0.0.1' -keyout " +
                key.string() + " -out " + cert.string());
            if (made.first != 0) {
                why_not_ = "openssl could not make a certificate: " + made.second;
                return;
            }
            extra += "\n    listen 127.0.0.1:" + std::to_string(port_) +
                     " ssl http2;\n    ssl_certificate " + cert.string() +
                     ";\n    ssl_certificate_key " + key.string() + ";";
        }
        server_ = std::make_unique<NginxServer>(nginx, dir_ / "www", extra);
        base_ = tls_ ? "https://127.0.0.1:" + std::to_string(port_) : server_->url("");
        HttpClientOptions options;
        options.connect_timeout = 5s;
        options.stall_timeout = 5s;
        if (tls_) options.ca_bundle = cert;
        auto client = http_client(options);
        if (client.ok()) client_ = std::move(*client);
    }

    bool ready() const { return why_not_.empty() && server_ && server_->running() && client_; }
    std::string why_not() const { return why_not_.empty() && server_ ? server_->log() : why_not_; }
    HttpClient& client() { return *client_; }
    std::string url(const std::string& path) const { return base_ + path; }
    std::string expected_protocol() const { return tls_ ? "HTTP/2.0" : "HTTP/1.1"; }

  private:
    bool tls_;
    TempDir dir_;
    int port_ = 0;
    std::string base_;
    std::string why_not_;
    std::unique_ptr<NginxServer> server_;
    std::unique_ptr<HttpClient> client_;
};

// What one request brought: the head, and whether the body had the pattern.
struct Fetched {
    HttpResponseHead head;
    std::uint64_t bytes = 0;
    bool pattern_held = true;
    std::optional<HttpFailure> failure;

    std::string header(const char* name) const {
        const std::string* value = head.header(name);
        return value ? *value : "";
    }
};

// Gets a file; `first_block` runs once, before the first block is taken.
Fetched fetch(HttpClient& client, const std::string& url,
              const std::function<void()>& first_block = {}) {
    Fetched got;
    HttpHandlers handlers;
    handlers.on_head = [&](const HttpResponseHead& head) {
        got.head = head;
        return HttpVerdict::go_on();
    };
    handlers.on_body = [&](std::span<const char> block) {
        if (got.bytes == 0 && first_block) first_block();
        for (std::size_t i = 0; i < block.size() && got.pattern_held; ++i)
            got.pattern_held = block[i] == pattern(got.bytes + i);
        got.bytes += block.size();
        return HttpVerdict::go_on();
    };
    auto response = client.get({url, {}}, handlers, {});
    if (!response.ok()) got.failure = response.error();
    return got;
}

class HttpClientNginx : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        const auto nginx = NginxServer::binary();
        if (!nginx) GTEST_SKIP() << "nginx is not installed";
        if (GetParam() && run_shell("openssl version").first != 0)
            GTEST_SKIP() << "the openssl program is not installed";
        service_ = std::make_unique<Service>(*nginx, GetParam());
        ASSERT_TRUE(service_->ready()) << service_->why_not();
    }

    std::unique_ptr<Service> service_;
};

// Four threads fetching ten files each, one after another: the connections
// opened for the first requests serve all the others.
TEST_P(HttpClientNginx, KeptConnectionsServeTheNextRequests) {
    std::mutex mutex;
    std::set<std::string> connections;
    std::vector<std::string> problems;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i) {
                    const Fetched got = fetch(service_->client(), service_->url("/small.bin"));
                    std::lock_guard lock(mutex);
                    if (got.failure || got.bytes != 64u << 10 || !got.pattern_held ||
                        got.header("X-Protocol") != service_->expected_protocol())
                        problems.push_back(got.failure ? got.failure->message
                                                       : got.header("X-Protocol"));
                    connections.insert(got.header("X-Connection"));
                }
            });
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_LE(connections.size(), 4u);
}

// A request whose handler does not take its blocks (a full disk queue)
// pauses only its own transfer: another request of the client runs to its
// end meanwhile, while the held one keeps little of its body in memory, and
// the held request ends whole once let go.
TEST_P(HttpClientNginx, ASlowHandlerHoldsBackOnlyItsOwnRequest) {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    Fetched held;
    std::jthread slow([&] {
        held = fetch(service_->client(), service_->url("/large.bin"), [&] {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait_for(lock, 20s, [&] { return released; });
        });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return holding; }));
    }
    [[maybe_unused]] const std::uint64_t before = resident_bytes(/*trim=*/true);
    const auto start = std::chrono::steady_clock::now();
    const Fetched other = fetch(service_->client(), service_->url("/medium.bin"));
    const auto took = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(500ms);  // time for a held body to pile up
    [[maybe_unused]] const std::uint64_t during = resident_bytes();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    slow.join();

    ASSERT_FALSE(other.failure) << other.failure->message;
    EXPECT_EQ(other.bytes, 4u << 20);
    EXPECT_TRUE(other.pattern_held);
    EXPECT_LT(took, 5s);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their own memory
    EXPECT_LT(during - std::min(during, before), std::uint64_t{10} << 20)
        << "resident memory grew from " << before << " to " << during << " bytes";
#endif
    ASSERT_FALSE(held.failure) << held.failure->message;
    EXPECT_EQ(held.bytes, kLarge);
    EXPECT_TRUE(held.pattern_held);
}

// While a handler holds its request, the client keeps only a little of the
// body: the rest waits at the server.
TEST_P(HttpClientNginx, AHeldRequestKeepsLittleOfItsBodyInMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory (freed memory kept aside, shadow memory) "
                    "hides what the client holds";
#endif
    const std::uint64_t before = resident_bytes(/*trim=*/true);
    std::uint64_t during = 0;
    const Fetched got = fetch(service_->client(), service_->url("/large.bin"), [&] {
        std::this_thread::sleep_for(1500ms);
        during = resident_bytes();
    });
    ASSERT_FALSE(got.failure) << got.failure->message;
    EXPECT_EQ(got.bytes, kLarge);
    EXPECT_TRUE(got.pattern_held);
    EXPECT_LT(during - std::min(during, before), std::uint64_t{6} << 20)
        << "resident memory grew from " << before << " to " << during << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Protocols, HttpClientNginx, ::testing::Values(false, true),
                         [](const auto& param_info) {
                             return param_info.param ? "https" : "http";
                         });

}  // namespace
