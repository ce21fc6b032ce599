// HttpClient over libcurl. Every request runs an easy handle on its own multi
// handle, so a stop request can wake the transfer at once (curl_multi_wakeup)
// instead of waiting for curl's next progress tick. Idle handle pairs are kept
// in a pool: a pair is used by one request at a time, and its multi handle
// keeps the open connections for the next request that takes it.
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/http/http_client.h"

namespace dunmarr {

namespace {

constexpr long kBufferSize = 512 * 1024;
constexpr std::size_t kMaxIdleSlots = 8;
// A redirect loop ends after this many hops instead of hammering the service.
constexpr long kMaxRedirects = 10;

std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

bool global_init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;

    Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    ~Slot() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    bool valid() const { return multi && easy; }
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) return false;
        list = grown;
        return true;
    }
};

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// One request's state, seen by curl's callbacks.
struct Transfer {
    const HttpHandlers& handlers;
    CURL* easy;
    std::stop_token stop;
    RateLimit* limit;  // shared with the client's other transfers; null: none
    HttpResponseHead head;
    std::uint64_t body_bytes = 0;
    bool head_delivered = false;
    bool aborted = false;
    bool stopped = false;
    // Whether a callback threw, and the exception's text (cut to fit): the
    // exception itself never reaches libcurl's C frames.
    bool threw = false;
    char exception_text[128] = {};

    // Runs a callback's body and turns an exception into the failure value,
    // which ends the transfer.
    template <class Body>
    std::size_t guarded(std::size_t failure, Body body) noexcept {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            note_exception("out of memory");
        } catch (const std::exception& e) {
            note_exception(e.what());
        } catch (...) {
            note_exception("unexpected failure");
        }
        return failure;
    }

    void note_exception(const char* text) noexcept {
        threw = true;
        aborted = true;
        std::strncpy(exception_text, text, sizeof exception_text - 1);
    }

    bool deliver_head() {
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<std::uint16_t>(status);
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
        if (handlers.on_head && !handlers.on_head(head)) aborted = true;
        return !aborted;
    }

    // Header lines of every response arrive here, redirects included; a new
    // status line starts the headers afresh so only the final ones remain.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                                 void* user) noexcept {
        auto* t = static_cast<Transfer*>(user);
        return t->guarded(0, [&] { return t->header_line(std::string_view(data, size * count)); });
    }

    std::size_t header_line(std::string_view line) {
        const std::size_t n = line.size();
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
        return n;
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count,
                                void* user) noexcept {
        auto* t = static_cast<Transfer*>(user);
        return t->guarded(CURL_WRITEFUNC_ERROR, [&] { return t->body_block(data, size * count); });
    }

    std::size_t body_block(char* data, std::size_t n) {
        if (stop.stop_requested()) {
            stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!head_delivered && !deliver_head()) return CURL_WRITEFUNC_ERROR;
        // Under a speed limit the block waits for its turn; curl reads no more
        // meanwhile, and the server's sending slows down with it.
        if (limit && !limit->take(n, stop)) {
            stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (handlers.on_body && !handlers.on_body(std::span<const char>(data, n))) {
            aborted = true;
            return CURL_WRITEFUNC_ERROR;
        }
        body_bytes += n;
        return n;
    }
};

class CurlHttpClient final : public HttpClient {
  public:
    CurlHttpClient(const HttpClientOptions& options, std::unique_ptr<Slot> first)
        : options_(options), user_agent_(user_agent()), ca_bundle_(utf8_path(options.ca_bundle)) {
        idle_.push_back(std::move(first));
    }

    Result<HttpResponse, HttpFailure> get(const HttpRequest& request, const HttpHandlers& handlers,
                                          std::stop_token stop) override {
        if (stop.stop_requested()) return HttpFailure{HttpFailure::Kind::Stopped, {}};
        std::unique_ptr<Slot> slot = take_slot();
        if (!slot) return HttpFailure{HttpFailure::Kind::Transport, "out of memory"};
        auto result = run(*slot, request, handlers, stop);
        give_back(std::move(slot));
        return result;
    }

  private:
    std::unique_ptr<Slot> take_slot() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto slot = std::move(idle_.back());
                idle_.pop_back();
                return slot;
            }
        }
        auto slot = std::make_unique<Slot>();
        return slot->valid() ? std::move(slot) : nullptr;
    }

    void give_back(std::unique_ptr<Slot> slot) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(slot));
    }

    Result<HttpResponse, HttpFailure> run(Slot& slot, const HttpRequest& request,
                                          const HttpHandlers& handlers, std::stop_token stop) {
        CURL* easy = slot.easy;
        curl_easy_reset(easy);  // keeps the multi handle's connections

        HeaderList headers;
        for (const HttpHeader& h : request.headers) {
            if (!headers.add(h.name + ": " + h.value))
                return HttpFailure{HttpFailure::Kind::Transport, "out of memory"};
        }
        Transfer transfer{handlers, easy, stop, options_.rate_limit.get(), {}};
        char error_text[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        if (!options_.http_proxy.empty() && request.url.starts_with("http://"))
            curl_easy_setopt(easy, CURLOPT_PROXY, options_.http_proxy.c_str());
        if (!options_.https_proxy.empty() && request.url.starts_with("https://"))
            curl_easy_setopt(easy, CURLOPT_PROXY, options_.https_proxy.c_str());
        if (!options_.no_proxy.empty())
            curl_easy_setopt(easy, CURLOPT_NOPROXY, options_.no_proxy.c_str());
        if (!ca_bundle_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_bundle_.c_str());
        // Schannel (Windows) otherwise fails every connection whose certificate's
        // revocation servers it cannot reach (captive portals, company networks);
        // a certificate known to be revoked is still refused. Other TLS
        // libraries ignore the option.
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout.count()));
        // Fewer than one byte per second over the whole stall time: nothing arrived.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options_.stall_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

        if (CURLMcode mc = curl_multi_add_handle(slot.multi, easy); mc != CURLM_OK)
            return HttpFailure{HttpFailure::Kind::Transport, curl_multi_strerror(mc)};

        CURLMcode mc = CURLM_OK;
        bool done = false;
        CURLcode code = CURLE_OK;
        {
            std::stop_callback wake(stop, [multi = slot.multi] { curl_multi_wakeup(multi); });
            for (int running = 1; running && mc == CURLM_OK && !stop.stop_requested();) {
                mc = curl_multi_perform(slot.multi, &running);
                if (mc == CURLM_OK && running)
                    mc = curl_multi_poll(slot.multi, nullptr, 0, 1000, nullptr);
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(slot.multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    done = true;
                    code = msg->data.result;
                }
            }
        }
        // A stopped transfer must not wait for a name lookup that is still
        // running (the resolver thread may block for many seconds): it is left
        // to end on its own.
        if (stop.stop_requested()) curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        curl_multi_remove_handle(slot.multi, easy);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

        if (transfer.stopped || (!done && stop.stop_requested()))
            return HttpFailure{HttpFailure::Kind::Stopped, {}};
        if (transfer.threw)
            return HttpFailure{HttpFailure::Kind::Transport, transfer.exception_text};
        if (transfer.aborted) return HttpFailure{HttpFailure::Kind::Aborted, {}};
        if (mc != CURLM_OK)
            return HttpFailure{HttpFailure::Kind::Transport, curl_multi_strerror(mc)};
        if (!done) return HttpFailure{HttpFailure::Kind::Transport, "transfer did not finish"};

        // A server that closes the connection before the announced length has
        // ended its body; the caller compares the lengths. Without an
        // announced length (chunked) nothing tells the end, so that is a failure.
        if (code == CURLE_PARTIAL_FILE) {
            curl_off_t length = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0) code = CURLE_OK;
        }
        if (code != CURLE_OK) {
            std::string text = error_text[0] ? error_text : curl_easy_strerror(code);
            return HttpFailure{HttpFailure::Kind::Transport, std::move(text)};
        }
        if (!transfer.head_delivered &&
            !transfer.guarded(0, [&] { return std::size_t{transfer.deliver_head()}; })) {
            if (transfer.threw)
                return HttpFailure{HttpFailure::Kind::Transport, transfer.exception_text};
            return HttpFailure{HttpFailure::Kind::Aborted, {}};
        }
        return HttpResponse{std::move(transfer.head), transfer.body_bytes};
    }

    HttpClientOptions options_;
    std::string user_agent_;
    // libcurl takes file names as UTF-8 text on every system (a path's own
    // text is UTF-16 on Windows).
    std::string ca_bundle_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace

UpdateResult<std::unique_ptr<HttpClient>> http_client(const HttpClientOptions& options) {
    if (!global_init()) return UpdateError(UpdateError::Http{"could not initialise libcurl"});
    auto first = std::make_unique<Slot>();
    if (!first->valid()) return UpdateError(UpdateError::Http{"could not create a libcurl handle"});
    return std::unique_ptr<HttpClient>(std::make_unique<CurlHttpClient>(options, std::move(first)));
}

}  // namespace dunmarr
