// HttpClient over libcurl. One multi handle runs every request of a client,
// driven by one thread of the client's own, so that the requests share the
// client's connections: a connection is kept open for the next request, over
// HTTP/2 where an https server offers it. Easy handles are kept for the next
// request with the client's options set once; a request sets only its own.
//
// Requests at the same time take a connection each rather than share one as
// HTTP/2 streams: libcurl 7.88 keeps reading a paused stream's data while
// another stream of its connection reads (up to its 32 MiB window, and frees
// it late when the transfer is removed), which would undo both the bounded
// queue below and the speed limit.
//
// The caller of receive() (get() sends, then receives) waits on its own thread
// and runs the handlers there. The driver copies each block of the body into
// the request's queue, and pauses that transfer alone while its queue is
// full: a slow handler (writing, hashing) holds back only its own request, a
// request sent ahead waits the same way until it is read, and no request
// holds more than about two queues' worth of its body. Under a speed limit a block whose turn
// has not come stays in libcurl, its transfer paused until then. A stop ends
// the caller's wait at once; the driver lets go of the transfer on its next
// turn, without waiting for a name lookup that may still be running.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/http/http_client.h"
#include "core/text/format.h"
#include "platform/work_queue.h"

namespace dunmarr {

namespace {

constexpr long kBufferSize = 512 * 1024;
constexpr long kMinLimitedBuffer = 16 * 1024;
// A request's queue takes blocks while it holds less than this; then its
// transfer pauses until the caller has taken them.
constexpr std::size_t kQueueBytes = 1 << 20;
// Emptied blocks a request keeps for the driver to fill again.
constexpr std::size_t kSpareBlocks = 4;
constexpr std::size_t kMaxIdleHandles = 8;
// Open connections the client keeps: the parallel downloads and the mirrors.
constexpr long kMaxConnections = 16;
// A redirect loop ends after this many hops instead of hammering the service.
constexpr long kMaxRedirects = 10;
// The driver's longest sleep; new requests, stops and libcurl's timers wake it sooner.
constexpr int kIdleWaitMs = 30'000;
// After a request begins or ends the driver looks again at once for this
// long before it sleeps: the next request, or the answer, often comes within
// it (a run of small files), and a sleeping thread takes tens of microseconds
// to wake on some machines.
constexpr auto kBusyLook = std::chrono::microseconds(100);
// How often a driver that cannot be woken looks for new requests.
constexpr auto kUnwokenLook = std::chrono::milliseconds(50);

std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

bool global_init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

HttpFailure transport(std::string text) {
    return HttpFailure{HttpFailure::Kind::Transport, std::move(text)};
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

struct Transfer;

// One request as its caller and the driver share it, under `mutex`.
struct Exchange {
    // Set before the driver sees the exchange; only read afterwards.
    HttpRequest request;

    std::mutex mutex;
    std::condition_variable changed;  // the caller waits on it
    // Written by the driver.
    std::deque<std::vector<char>> blocks;  // the body, in order
    std::size_t queued = 0;                // bytes in `blocks`
    bool paused = false;                   // the transfer waits for the queue to empty
    bool head_ready = false;               // `head` is the final response's
    HttpResponseHead head;
    bool done = false;  // nothing more comes; `failure` tells how it ended
    std::optional<HttpFailure> failure;
    // Written by the caller.
    std::vector<std::vector<char>> spare;  // emptied blocks, to be filled again
    bool resume = false;                   // the queue was emptied while paused
    bool abandoned = false;                // the caller has gone

    // The driver's own: the running transfer, null before it starts and once it ended.
    Transfer* transfer = nullptr;
    bool started = false;
};

using Clock = std::chrono::steady_clock;

// The document pace's verdict: a text when the document is behind it.
std::optional<std::string> behind_document_pace(const DocumentPace& rule,
                                                const TransferPace& pace) {
    const auto active = pace.elapsed - pace.rested - pace.waited;
    if (active <= rule.grace) return std::nullopt;
    const double seconds = std::chrono::duration<double>(active).count();
    const double owed = static_cast<double>(rule.bytes_per_second) *
                        std::chrono::duration<double>(active - rule.grace).count();
    if (static_cast<double>(pace.bytes) >= owed) return std::nullopt;
    return "too slow: " + std::to_string(pace.bytes) + " bytes in " +
           std::to_string(static_cast<long long>(seconds)) + " s, a document needs " +
           format_speed(static_cast<double>(rule.bytes_per_second)) + " after its first " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(rule.grace).count()) +
           " s";
}

// A running request as the driver and libcurl's callbacks see it.
struct Transfer {
    std::shared_ptr<Exchange> exchange;
    CURL* easy;
    curl_slist* headers = nullptr;
    HttpResponseHead head;  // the response being read
    bool head_published = false;
    bool arrived = false;  // blocks came in this turn of the driver: the caller is woken after it
    RateLimit* limit;      // shared with every transfer that takes from it; null: none
    // Paused by the speed limit until then, when the block waiting in
    // libcurl has its turn; `reserved` of its bytes are booked for it.
    std::optional<RateLimit::Clock::time_point> resting_until;
    std::uint64_t reserved = 0;
    const char* callback_failure = nullptr;  // why a callback ended the transfer
    char error_text[CURL_ERROR_SIZE] = {};
    // The pace, for the checks: body bytes taken, and the time spent resting
    // under the limit or paused for the caller (since when, while it lasts).
    const Clock::time_point began = Clock::now();
    std::uint64_t received = 0;
    Clock::duration rested{}, waited{};
    std::optional<Clock::time_point> resting_since, waiting_since;
    const DocumentPace* document = nullptr;  // the client's rule, for a document
    const PaceCheck* pace = nullptr;         // the request's own check; null: none

    Transfer(std::shared_ptr<Exchange> x, CURL* e, RateLimit* l)
        : exchange(std::move(x)), easy(e), limit(l) {}
    ~Transfer() { curl_slist_free_all(headers); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Header lines of every response arrive here, redirects included; a new
    // status line starts the headers afresh so only the final ones remain.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                                 void* user) noexcept {
        auto* t = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        try {
            t->header_line(line);
        } catch (...) {
            t->callback_failure = "out of memory";
            return 0;
        }
        return line.size();
    }

    void header_line(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            head.headers.clear();
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!head.headers.empty()) {
                std::string& value = head.headers.back().value;
                value += ' ';
                value += trim(line);
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            head.headers.push_back({std::string(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1)))});
        }
    }

    // Status and length of the final response, into `head`.
    void complete_head() {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<std::uint16_t>(status);
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count,
                                void* user) noexcept {
        auto* t = static_cast<Transfer*>(user);
        return t->body_block(data, size * count);
    }

    std::size_t body_block(const char* data, std::size_t n) noexcept {
        Exchange& x = *exchange;
        std::unique_lock lock(x.mutex);
        if (x.abandoned) return CURL_WRITEFUNC_ERROR;
        if (x.queued > 0 && x.queued + n > kQueueBytes) {
            x.paused = true;  // libcurl keeps the block and offers it again on resume
            if (!waiting_since) waiting_since = Clock::now();
            return CURL_WRITEFUNC_PAUSE;
        }
        // Under a speed limit a block waits for its turn in libcurl's buffer,
        // and the transfer reads no more meanwhile: the server's sending
        // slows down with it.
        if (limit) {
            if (n > reserved) {  // turns are booked in the order blocks come
                const auto when = limit->reserve(n - reserved);
                reserved = n;
                if (when) {
                    resting_until = *when;
                    if (!resting_since) resting_since = Clock::now();
                    return CURL_WRITEFUNC_PAUSE;
                }
            }
            reserved = 0;
        }
        try {
            if (!head_published) {
                complete_head();
                x.head = std::move(head);
                x.head_ready = true;
                head_published = true;
            }
            std::vector<char> block;
            if (!x.spare.empty()) {
                block = std::move(x.spare.back());
                x.spare.pop_back();
            }
            block.assign(data, data + n);
            x.blocks.push_back(std::move(block));
        } catch (...) {
            callback_failure = "out of memory";
            return CURL_WRITEFUNC_ERROR;
        }
        x.queued += n;
        received += n;
        arrived = true;
        return n;
    }

    bool paced() const { return document || pace; }

    // A pause ends: its time is added up.
    void resumed(Clock::time_point now) {
        if (resting_since) rested += now - *std::exchange(resting_since, std::nullopt);
        if (waiting_since) waited += now - *std::exchange(waiting_since, std::nullopt);
    }

    // The pace checks' verdict: a text when the transfer is to end. A check
    // that throws has no verdict.
    std::optional<std::string> judge_pace(Clock::time_point now, bool ended) const noexcept {
        TransferPace p;
        p.bytes = received;
        p.elapsed = now - began;
        p.rested = rested + (resting_since ? now - *resting_since : Clock::duration{});
        p.waited = waited + (waiting_since ? now - *waiting_since : Clock::duration{});
        p.ended = ended;
        try {
            if (document && !ended) {
                if (auto verdict = behind_document_pace(*document, p)) return verdict;
            }
            if (pace && *pace) return (*pace)(p);
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Runs a handler on the caller's thread; false, or an exception, ends the request.
template <class Handler>
std::optional<HttpFailure> run_handler(const Handler& handler) {
    try {
        if (handler()) return std::nullopt;
        return HttpFailure{HttpFailure::Kind::Aborted, {}};
    } catch (const std::bad_alloc&) {
        return transport("out of memory");
    } catch (const std::exception& e) {
        return transport(e.what());
    } catch (...) {
        return transport("unexpected failure");
    }
}

class CurlHttpClient final : public HttpClient {
  public:
    CurlHttpClient(const HttpClientOptions& options, CURLM* multi)
        : options_(options),
          user_agent_(user_agent()),
          ca_bundle_(utf8_path(options.ca_bundle)),
          multi_(multi) {
        curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kMaxConnections);
        curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
        // Without its wake-up pair (a loopback socket on Windows, which a
        // firewall may refuse) the driver cannot be woken, and looks every
        // twentieth of a second instead.
        can_wake_ = curl_multi_wakeup(multi_.get()) == CURLM_OK;
        if (options_.rate_limit) {
            listener_ = options_.rate_limit->on_change([this] {
                limit_changed_ = true;
                curl_multi_wakeup(multi_.get());
            });
        }
    }

    ~CurlHttpClient() override {
        if (options_.rate_limit) options_.rate_limit->forget(listener_);
    }
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // Starts the driver; false when its thread cannot be started.
    bool start() {
        return driver_.post([this](std::stop_token stop) { drive(stop); });
    }

    std::unique_ptr<HttpCall> send(const HttpRequest& request) override {
        try {
            auto x = std::make_shared<Exchange>();
            x->request = request;
            auto call = std::make_unique<Call>(*this, x);
            attend(std::move(x));
            return call;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    Result<HttpResponse, HttpFailure> receive(HttpCall& sent, const HttpHandlers& handlers,
                                              std::stop_token stop) override {
        auto* call = dynamic_cast<Call*>(&sent);
        if (!call || &call->client != this || !call->exchange)
            return transport("not a request of this client that awaits its answer");
        const std::shared_ptr<Exchange> x = std::move(call->exchange);
        Result<HttpResponse, HttpFailure> result = transport("out of memory");
        try {
            result = deliver(x, handlers, stop);
        } catch (const std::bad_alloc&) {
            // the transfer is let go of below, like any that failed
        }
        if (!result.ok()) let_go(x);
        return result;
    }

  private:
    // A request as send() hands it out; dropped unread, it lets go of the transfer.
    struct Call final : HttpCall {
        Call(CurlHttpClient& c, std::shared_ptr<Exchange> x) : client(c), exchange(std::move(x)) {}
        ~Call() override {
            if (exchange) client.let_go(exchange);
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        CurlHttpClient& client;
        std::shared_ptr<Exchange> exchange;  // null once receive() took it
    };

    // The caller has gone: the driver ends the transfer if it still runs.
    // Should the driver not be told for want of memory, a running transfer
    // ends at its next block, which finds the exchange abandoned, and a
    // paused one when the client goes.
    void let_go(const std::shared_ptr<Exchange>& x) noexcept {
        bool running = false;
        {
            std::lock_guard lock(x->mutex);
            running = !x->done;
            x->abandoned = true;
        }
        if (!running) return;
        try {
            attend(x);
        } catch (const std::bad_alloc&) {
        }
    }

    // The caller's side of receive(): waits for the head, the body's blocks
    // and the end, and hands them to the handlers.
    Result<HttpResponse, HttpFailure> deliver(const std::shared_ptr<Exchange>& shared,
                                              const HttpHandlers& handlers, std::stop_token stop) {
        Exchange& x = *shared;
        // Taken under the mutex, so that the wake cannot come between the
        // waiter's test and its sleep.
        const std::stop_callback wake(stop, [&x] {
            std::lock_guard lock(x.mutex);
            x.changed.notify_all();
        });
        HttpResponse response;
        bool head_delivered = false;
        std::deque<std::vector<char>> taken;
        for (;;) {
            bool finished = false, head_ready = false, resume = false;
            {
                std::unique_lock lock(x.mutex);
                x.changed.wait(lock, [&] {
                    return x.done || !x.blocks.empty() || (x.head_ready && !head_delivered) ||
                           stop.stop_requested();
                });
                if (stop.stop_requested()) return HttpFailure{HttpFailure::Kind::Stopped, {}};
                taken.swap(x.blocks);
                x.queued = 0;
                resume = std::exchange(x.paused, false);
                if (resume) x.resume = true;
                head_ready = x.head_ready;
                finished = x.done;  // every block came before the end
            }
            if (resume) attend(shared);
            if (head_ready && !head_delivered) {
                head_delivered = true;
                response.head = x.head;  // the driver no longer writes it
                if (handlers.on_head) {
                    if (auto failure = run_handler([&] { return handlers.on_head(response.head); }))
                        return *failure;
                }
            }
            for (std::vector<char>& block : taken) {
                if (handlers.on_body) {
                    const std::span<const char> data(block.data(), block.size());
                    if (auto failure = run_handler([&] { return handlers.on_body(data); }))
                        return *failure;
                }
                response.body_bytes += block.size();
            }
            recycle(x, taken);
            if (finished) break;
        }
        // What arrived before a failure has been delivered all the same.
        if (x.failure) return *x.failure;
        if (!head_delivered) {  // a response without a body
            response.head = x.head;
            if (handlers.on_head) {
                if (auto failure = run_handler([&] { return handlers.on_head(response.head); }))
                    return *failure;
            }
        }
        return response;
    }

    static void recycle(Exchange& x, std::deque<std::vector<char>>& taken) {
        std::lock_guard lock(x.mutex);
        while (!taken.empty() && x.spare.size() < kSpareBlocks) {
            taken.front().clear();
            x.spare.push_back(std::move(taken.front()));
            taken.pop_front();
        }
        taken.clear();
    }

    // Tells the driver that an exchange needs it: a new request, a queue
    // emptied while paused, or a caller gone.
    void attend(std::shared_ptr<Exchange> x) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            attention_.push_back(std::move(x));
            wake = std::exchange(sleeping_, false);
        }
        // A driver that is awake finds the news before it sleeps.
        if (wake) curl_multi_wakeup(multi_.get());
    }

    // ---- the driver's thread ------------------------------------------------

    void drive(std::stop_token stop) {
        std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_.get()); });
        while (!stop.stop_requested()) {
            try {
                take_attention();
                wake_rested();
                check_paces();
                int running = 0;
                const CURLMcode mc = curl_multi_perform(multi_.get(), &running);
                collect_finished();
                wake_receivers();
                if (mc != CURLM_OK) fail_all(curl_multi_strerror(mc));
            } catch (const std::bad_alloc&) {
                fail_all("out of memory");  // short enough to need no memory
            }
            const bool busy = std::chrono::steady_clock::now() < busy_until_;
            int wait_ms = busy ? 0 : sleep_ms();
            if (wait_ms > 0) {
                std::lock_guard lock(mutex_);
                if (attention_.empty())
                    sleeping_ = true;
                else
                    wait_ms = 0;
            }
            curl_multi_poll(multi_.get(), nullptr, 0, wait_ms, nullptr);
            if (wait_ms > 0) {
                std::lock_guard lock(mutex_);
                sleeping_ = false;
            }
        }
        // The client is going: whatever still runs ends here.
        take_attention();
        fail_all("the client was closed");
        for (CURL* easy : idle_) curl_easy_cleanup(easy);
        idle_.clear();
    }

    void take_attention() {
        std::vector<std::shared_ptr<Exchange>> news;
        {
            std::lock_guard lock(mutex_);
            news.swap(attention_);
        }
        for (std::shared_ptr<Exchange>& x : news) {
            bool abandoned = false, resume = false;
            {
                std::lock_guard lock(x->mutex);
                abandoned = x->abandoned;
                resume = std::exchange(x->resume, false);
            }
            if (!x->started) {
                x->started = true;
                if (abandoned) continue;
                try {
                    begin(x);
                } catch (const std::bad_alloc&) {
                    finish_early(*x, "out of memory");
                }
            } else if (x->transfer && abandoned) {
                // A name lookup that is still running is left to end on its own.
                curl_easy_setopt(x->transfer->easy, CURLOPT_QUICK_EXIT, 1L);
                end(*x->transfer, HttpFailure{HttpFailure::Kind::Aborted, {}},
                    /*keep_handle=*/false);
            } else if (x->transfer && resume) {
                resume_transfer(*x->transfer);
            }
        }
    }

    CURL* easy_handle() {
        if (!idle_.empty()) {
            CURL* easy = idle_.back();
            idle_.pop_back();
            return easy;
        }
        CURL* easy = curl_easy_init();
        if (!easy) return nullptr;
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        if (!options_.no_proxy.empty())
            curl_easy_setopt(easy, CURLOPT_NOPROXY, options_.no_proxy.c_str());
        if (!ca_bundle_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_bundle_.c_str());
        // Schannel (Windows) otherwise fails every connection whose certificate's
        // revocation servers it cannot reach (captive portals, company networks);
        // a certificate known to be revoked is still refused. Other TLS
        // libraries ignore the option.
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout.count()));
        // Fewer than one byte per second over the whole stall time: nothing
        // arrived. A transfer paused for its caller is not judged meanwhile.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options_.stall_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
        return easy;
    }

    void begin(const std::shared_ptr<Exchange>& x) {
        CURL* easy = easy_handle();
        if (!easy) return finish_early(*x, "could not create a libcurl handle");
        auto t = std::make_unique<Transfer>(x, easy, options_.rate_limit.get());
        const HttpRequest& request = x->request;
        if (request.document) t->document = &options_.document_pace;
        if (request.pace) t->pace = &request.pace;
        for (const HttpHeader& h : request.headers) {
            curl_slist* grown = curl_slist_append(t->headers, (h.name + ": " + h.value).c_str());
            if (!grown) {
                idle_.push_back(easy);
                return finish_early(*x, "out of memory");
            }
            t->headers = grown;
        }
        const bool https = request.url.starts_with("https://");
        const std::string& proxy = https ? options_.https_proxy : options_.http_proxy;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        // Null leaves the choice to libcurl's proxy variables.
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.empty() ? nullptr : proxy.c_str());
        // Under a speed limit a read takes at most a thirty-second of a
        // second's worth, so that the bytes arrive evenly rather than in
        // bursts the schedule makes up for afterwards.
        const std::uint64_t rate = t->limit ? t->limit->get() : 0;
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                         rate == 0 ? kBufferSize
                                   : static_cast<long>(std::clamp<std::uint64_t>(
                                         rate / 32, kMinLimitedBuffer, kBufferSize)));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error_text);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        transfers_.reserve(transfers_.size() + 1);  // the push below cannot fail
        if (const CURLMcode mc = curl_multi_add_handle(multi_.get(), easy); mc != CURLM_OK) {
            curl_easy_cleanup(easy);
            return finish_early(*x, curl_multi_strerror(mc));
        }
        x->transfer = t.get();
        busy_until_ = std::chrono::steady_clock::now() + kBusyLook;
        transfers_.push_back(std::move(t));
    }

    static void finish_early(Exchange& x, std::string text) {
        {
            std::lock_guard lock(x.mutex);
            x.failure = transport(std::move(text));
            x.done = true;
        }
        x.changed.notify_all();
    }

    // Resumes the transfers whose turn under the speed limit has come, and
    // all of them when the limit has changed.
    void wake_rested() {
        const bool changed = limit_changed_.exchange(false);
        const auto now = RateLimit::Clock::now();
        for (std::size_t i = 0; i < transfers_.size();) {
            Transfer& t = *transfers_[i];
            const bool due = t.resting_until && (changed || *t.resting_until <= now);
            if (due) t.resting_until.reset();
            // An ended transfer leaves the list, and the next takes its place.
            if (!due || resume_transfer(t)) ++i;  // resuming may rest it again
        }
    }

    // libcurl hands the waiting block to the write callback at once; when
    // that fails, it drops the block, so the transfer cannot go on and ends
    // (false).
    bool resume_transfer(Transfer& t) {
        t.resumed(Clock::now());
        if (curl_easy_pause(t.easy, CURLPAUSE_CONT) == CURLE_OK) return true;
        end(t, transport(t.callback_failure ? t.callback_failure : "could not resume the transfer"),
            /*keep_handle=*/false);
        return false;
    }

    // Ends the transfers whose pace a check finds wanting, every kPaceInterval.
    void check_paces() {
        const auto now = Clock::now();
        if (now < next_pace_check_) return;
        next_pace_check_ = now + kPaceInterval;
        for (std::size_t i = 0; i < transfers_.size();) {
            Transfer& t = *transfers_[i];
            std::optional<std::string> verdict;
            if (t.paced()) verdict = t.judge_pace(now, false);
            if (!verdict) {
                ++i;
                continue;
            }
            // An ended transfer leaves the list, and the next takes its place.
            curl_easy_setopt(t.easy, CURLOPT_QUICK_EXIT, 1L);
            end(t, transport(std::move(*verdict)), /*keep_handle=*/false);
        }
    }

    // How long the driver may sleep: until the first resting transfer's turn,
    // or the next pace check.
    int sleep_ms() const {
        const auto now = RateLimit::Clock::now();
        auto until = now + std::chrono::milliseconds(kIdleWaitMs);
        if (!can_wake_) until = std::min(until, now + kUnwokenLook);
        for (const std::unique_ptr<Transfer>& t : transfers_) {
            if (t->resting_until) until = std::min(until, *t->resting_until);
            if (t->paced()) until = std::min(until, next_pace_check_);
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        return static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
    }

    // One wake per caller and turn, for all the blocks that came in it.
    void wake_receivers() {
        for (const std::unique_ptr<Transfer>& t : transfers_) {
            if (std::exchange(t->arrived, false)) t->exchange->changed.notify_all();
        }
    }

    void collect_finished() {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (t) end(*t, outcome(*t, msg->data.result), /*keep_handle=*/true);
        }
    }

    // How a transfer that libcurl has ended went: empty when the response ran
    // to its end.
    static std::optional<HttpFailure> outcome(Transfer& t, CURLcode code) {
        // A server that closes the connection before the announced length has
        // ended its body; the caller compares the lengths. Without an
        // announced length (chunked) nothing tells the end, so that is a failure.
        if (code == CURLE_PARTIAL_FILE) {
            curl_off_t length = -1;
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0) code = CURLE_OK;
        }
        if (t.callback_failure) return transport(t.callback_failure);
        if (code == CURLE_OK) return std::nullopt;
        return transport(t.error_text[0] ? t.error_text : curl_easy_strerror(code));
    }

    // Ends a transfer: the caller learns how (unless it has gone), and the
    // easy handle is kept for the next request or closed.
    void end(Transfer& t, std::optional<HttpFailure> failure, bool keep_handle) {
        Exchange& x = *t.exchange;
        if (t.pace) t.judge_pace(Clock::now(), /*ended=*/true);
        if (!failure && !t.head_published) t.complete_head();
        curl_multi_remove_handle(multi_.get(), t.easy);
        {
            std::lock_guard lock(x.mutex);
            if (!failure && !t.head_published) {
                x.head = std::move(t.head);
                x.head_ready = true;
            }
            x.failure = std::move(failure);
            x.done = true;
        }
        x.changed.notify_all();
        busy_until_ = std::chrono::steady_clock::now() + kBusyLook;
        x.transfer = nullptr;
        curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(t.easy, CURLOPT_PRIVATE, nullptr);
        curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, nullptr);
        if (keep_handle && idle_.size() < kMaxIdleHandles) {
            idle_.push_back(t.easy);
        } else {
            curl_easy_cleanup(t.easy);
        }
        std::erase_if(transfers_,
                      [&](const std::unique_ptr<Transfer>& p) { return p.get() == &t; });
    }

    void fail_all(const char* text) {
        while (!transfers_.empty()) {
            Transfer& t = *transfers_.back();
            curl_easy_setopt(t.easy, CURLOPT_QUICK_EXIT, 1L);
            end(t, transport(text), /*keep_handle=*/false);
        }
    }

    struct MultiHandle {
        CURLM* multi;
        ~MultiHandle() { curl_multi_cleanup(multi); }
        CURLM* get() const { return multi; }
    };

    HttpClientOptions options_;
    std::string user_agent_;
    // libcurl takes file names as UTF-8 text on every system (a path's own
    // text is UTF-16 on Windows).
    std::string ca_bundle_;
    MultiHandle multi_;
    std::uint64_t listener_ = 0;              // of the speed limit's changes
    std::atomic<bool> limit_changed_{false};  // since the driver last looked
    bool can_wake_ = true;                    // curl_multi_wakeup works
    std::mutex mutex_;
    std::vector<std::shared_ptr<Exchange>> attention_;  // under mutex_
    // Under mutex_: the driver sleeps until woken, and no wake-up is on its way.
    bool sleeping_ = false;
    // The driver's own.
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::vector<CURL*> idle_;
    std::chrono::steady_clock::time_point busy_until_{};  // see kBusyLook
    Clock::time_point next_pace_check_{};
    // Declared last: its thread is joined before anything above goes.
    platform::WorkQueue driver_{1};
};

}  // namespace

UpdateResult<std::unique_ptr<HttpClient>> http_client(const HttpClientOptions& options) {
    if (!global_init()) return UpdateError(UpdateError::Http{"could not initialise libcurl"});
    CURLM* multi = curl_multi_init();
    if (!multi) return UpdateError(UpdateError::Http{"could not create a libcurl handle"});
    auto client = std::make_unique<CurlHttpClient>(options, multi);
    if (!client->start()) return UpdateError(UpdateError::Http{"could not start the HTTP thread"});
    return std::unique_ptr<HttpClient>(std::move(client));
}

}  // namespace dunmarr
