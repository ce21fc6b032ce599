#include "core/http/curl_driver.h"

#include <algorithm>
#include <new>
#include <utility>

namespace dunmarr {

namespace {

constexpr std::size_t kMaxIdleHandles = 8;
// The driver's longest sleep; new requests, stops and libcurl's timers wake it sooner.
constexpr int kIdleWaitMs = 30'000;
// After a request begins or ends the driver looks again at once for this
// long before it sleeps: the next request, or the answer, often comes within
// it (a run of small files), and a sleeping thread takes tens of microseconds
// to wake on some machines.
constexpr auto kBusyLook = std::chrono::microseconds(100);
// How often a driver that cannot be woken looks for new requests.
constexpr auto kUnwokenLook = std::chrono::milliseconds(50);

void finish_early(HttpExchange& x, std::string text) {
    x.queue.finish(transport(std::move(text)));
}

}  // namespace

CurlDriver::CurlDriver(const HttpClientOptions& options, CURLM* multi)
    : settings_(options), multi_{multi} {
    set_multi_options(multi_.get());
    // Without its wake-up pair (a loopback socket on Windows, which a
    // firewall may refuse) the driver cannot be woken, and looks every
    // twentieth of a second instead.
    can_wake_ = curl_multi_wakeup(multi_.get()) == CURLM_OK;
    if (settings_.options.rate_limit) {
        listener_ = settings_.options.rate_limit->on_change([this] {
            limit_changed_ = true;
            curl_multi_wakeup(multi_.get());
        });
    }
}

CurlDriver::~CurlDriver() {
    if (settings_.options.rate_limit) settings_.options.rate_limit->forget(listener_);
}

bool CurlDriver::start() {
    return driver_.post([this](std::stop_token stop) { drive(stop); });
}

void CurlDriver::attend(std::shared_ptr<HttpExchange> x) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        attention_.push_back(std::move(x));
        wake = std::exchange(sleeping_, false);
    }
    // A driver that is awake finds the news before it sleeps.
    if (wake) curl_multi_wakeup(multi_.get());
}

void CurlDriver::drive(std::stop_token stop) {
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

void CurlDriver::take_attention() {
    std::vector<std::shared_ptr<HttpExchange>> news;
    {
        std::lock_guard lock(mutex_);
        news.swap(attention_);
    }
    for (std::shared_ptr<HttpExchange>& x : news) {
        const ResponseQueue::News n = x->queue.news();
        if (!x->started) {
            x->started = true;
            if (n.abandoned) continue;
            try {
                begin(x);
            } catch (const std::bad_alloc&) {
                finish_early(*x, "out of memory");
            }
        } else if (x->transfer && n.abandoned) {
            // A name lookup that is still running is left to end on its own.
            curl_easy_setopt(x->transfer->easy, CURLOPT_QUICK_EXIT, 1L);
            end(*x->transfer, HttpFailure{HttpFailure::Kind::Aborted, {}},
                /*keep_handle=*/false);
        } else if (x->transfer && n.resume) {
            resume_transfer(*x->transfer);
        }
    }
}

CURL* CurlDriver::easy_handle() {
    if (!idle_.empty()) {
        CURL* easy = idle_.back();
        idle_.pop_back();
        return easy;
    }
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    set_client_options(easy, settings_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    return easy;
}

void CurlDriver::begin(const std::shared_ptr<HttpExchange>& x) {
    CURL* easy = easy_handle();
    if (!easy) return finish_early(*x, "could not create a libcurl handle");
    const HttpRequest& request = x->request;
    auto t = std::make_unique<Transfer>(
        x, easy, request.speed_limited ? settings_.options.rate_limit.get() : nullptr,
        request.document ? &settings_.options.document_pace : nullptr,
        request.pace ? &request.pace : nullptr);
    for (const HttpHeader& h : request.headers) {
        curl_slist* grown = curl_slist_append(t->headers, (h.name + ": " + h.value).c_str());
        if (!grown) {
            idle_.push_back(easy);
            return finish_early(*x, "out of memory");
        }
        t->headers = grown;
    }
    RateLimit* limit = t->pacer.limit();
    set_request_options(easy, request, settings_, limit ? limit->get() : 0);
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

// Resumes the transfers whose turn under the speed limit has come, and all
// of them when the limit has changed.
void CurlDriver::wake_rested() {
    const bool changed = limit_changed_.exchange(false);
    const auto now = Pacer::Clock::now();
    for (std::size_t i = 0; i < transfers_.size();) {
        Transfer& t = *transfers_[i];
        const bool due = t.pacer.turn_came(changed, now);
        // An ended transfer leaves the list, and the next takes its place.
        if (!due || resume_transfer(t)) ++i;  // resuming may rest it again
    }
}

// libcurl hands the waiting block to the write callback at once; when that
// fails, it drops the block, so the transfer cannot go on and ends (false).
bool CurlDriver::resume_transfer(Transfer& t) {
    t.pacer.resumed(Pacer::Clock::now());
    if (curl_easy_pause(t.easy, CURLPAUSE_CONT) == CURLE_OK) return true;
    end(t, transport(t.callback_failure ? t.callback_failure : "could not resume the transfer"),
        /*keep_handle=*/false);
    return false;
}

// Ends the transfers whose pace a check finds wanting, every kPaceInterval.
void CurlDriver::check_paces() {
    const auto now = Pacer::Clock::now();
    if (now < next_pace_check_) return;
    next_pace_check_ = now + kPaceInterval;
    for (std::size_t i = 0; i < transfers_.size();) {
        Transfer& t = *transfers_[i];
        std::optional<std::string> verdict;
        if (t.pacer.paced()) verdict = t.pacer.judge(now, false);
        if (!verdict) {
            ++i;
            continue;
        }
        // An ended transfer leaves the list, and the next takes its place.
        curl_easy_setopt(t.easy, CURLOPT_QUICK_EXIT, 1L);
        end(t, transport(std::move(*verdict)), /*keep_handle=*/false);
    }
}

// How long the driver may sleep: until the first resting transfer's turn, or
// the next pace check.
int CurlDriver::sleep_ms() const {
    const auto now = Pacer::Clock::now();
    auto until = now + std::chrono::milliseconds(kIdleWaitMs);
    if (!can_wake_) until = std::min(until, now + kUnwokenLook);
    for (const std::unique_ptr<Transfer>& t : transfers_) {
        if (const auto& resting = t->pacer.resting_until()) until = std::min(until, *resting);
        if (t->pacer.paced()) until = std::min(until, next_pace_check_);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    return static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
}

// One wake per caller and turn, for all the blocks that came in it.
void CurlDriver::wake_receivers() {
    for (const std::unique_ptr<Transfer>& t : transfers_) {
        if (std::exchange(t->arrived, false)) t->exchange->queue.wake();
    }
}

void CurlDriver::collect_finished() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t) end(*t, t->outcome(msg->data.result), /*keep_handle=*/true);
    }
}

// Ends a transfer: the caller learns how (unless it has gone), and the easy
// handle is kept for the next request or closed.
void CurlDriver::end(Transfer& t, std::optional<HttpFailure> failure, bool keep_handle) {
    HttpExchange& x = *t.exchange;
    if (t.pacer.judges_end()) t.pacer.judge(Pacer::Clock::now(), /*ended=*/true);
    const bool publish_head = !failure && !t.head_published;
    if (publish_head) t.complete_head();
    curl_multi_remove_handle(multi_.get(), t.easy);
    x.queue.finish(std::move(failure), publish_head ? &t.head : nullptr);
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
    std::erase_if(transfers_, [&](const std::unique_ptr<Transfer>& p) { return p.get() == &t; });
}

void CurlDriver::fail_all(const char* text) {
    while (!transfers_.empty()) {
        Transfer& t = *transfers_.back();
        curl_easy_setopt(t.easy, CURLOPT_QUICK_EXIT, 1L);
        end(t, transport(text), /*keep_handle=*/false);
    }
}

}  // namespace dunmarr
