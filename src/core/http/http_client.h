// The launcher's HTTP client: our own small interface, implemented with
// libcurl on every system (curl_http_client.cpp; on Windows over Schannel).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/update_error.h"
#include "core/http/rate_limit.h"

namespace dunmarr {

// "quarn-launcher/0.1.0", sent with every request: the prefix the update
// service's protocol gives its launchers (product::kUserAgentPrefix, a build
// setting), then the launcher's version.
std::string user_agent();

struct HttpHeader {
    std::string name;
    std::string value;
};

// Status line and headers of the final response (after redirects).
struct HttpResponseHead {
    std::uint16_t status = 0;
    std::vector<HttpHeader> headers;              // as received, in order
    std::optional<std::uint64_t> content_length;  // absent for chunked bodies

    // Value of the first header with this name (compared without letter case).
    const std::string* header(std::string_view name) const;
};

// How far a running request has come, as its client measures it.
struct TransferPace {
    using Duration = std::chrono::steady_clock::duration;
    std::uint64_t bytes = 0;  // of the body, so far
    Duration elapsed{};       // since the request began (its connection included)
    Duration rested{};        // of that, resting under the speed limit
    Duration waited{};        // of that, paused until its caller took what had come
    bool ended = false;       // the request has ended, however
};

// Judges a request's pace on its client's thread: about every
// kPaceInterval while it runs, and once as it ends. A text ends the request
// at once as a transport failure with that text (ignored once it has ended).
// It must be quick, since every transfer of the client waits meanwhile.
using PaceCheck = std::function<std::optional<std::string>(const TransferPace&)>;
inline constexpr std::chrono::milliseconds kPaceInterval{200};

struct HttpRequest {
    std::string url;                  // absolute http or https address
    std::vector<HttpHeader> headers;  // in addition to the client's defaults
    // A small document (a manifest, a signature, a feed, a block map): held
    // to the client's least pace for documents (HttpClientOptions::document_pace).
    bool document = false;
    // Judges the request's pace besides; empty: none.
    PaceCheck pace = {};
    // Held to the client's speed limit (HttpClientOptions::rate_limit), as the
    // game's files and the launcher's own are; the window's feeds are not.
    bool speed_limited = true;
};

// What a handler makes of the part of a response it was given: go on, or end
// the request at once with the error that says why, which the request's
// result then carries (HttpFailure::refusal).
class HttpVerdict {
  public:
    static HttpVerdict go_on() { return HttpVerdict(); }
    static HttpVerdict refuse(UpdateError why) { return HttpVerdict(std::move(why)); }

    bool refused() const { return refusal_.has_value(); }
    // The error of a refusal, moved out of it.
    UpdateError take_refusal() { return std::move(*refusal_); }

  private:
    HttpVerdict() = default;
    explicit HttpVerdict(UpdateError why) : refusal_(std::move(why)) {}

    std::optional<UpdateError> refusal_;
};

// How a request reports its response. on_head is called once, before any body
// block; a refusal from either callback ends the request at once.
struct HttpHandlers {
    std::function<HttpVerdict(const HttpResponseHead&)> on_head;
    std::function<HttpVerdict(std::span<const char>)> on_body;
};

// A request that did not run to its end.
struct HttpFailure {
    enum class Kind {
        Transport,  // connection, time-out, TLS, protocol or transfer failure
        Stopped,    // the stop token was triggered
        Aborted,    // a handler refused what it was given, or the caller let the call go
    };
    Kind kind;
    std::string message;  // the transport's own text (Transport only)
    // The error of the handler that refused (Aborted by a handler only).
    std::optional<UpdateError> refusal = std::nullopt;
};

// A request that ran to the end of its body. A body that ends before the
// announced Content-Length (the server closed the connection) also counts as
// ended: body_bytes is then below *head.content_length and the caller decides.
struct HttpResponse {
    HttpResponseHead head;
    std::uint64_t body_bytes = 0;

    bool cut_short() const { return head.content_length && body_bytes < *head.content_length; }
};

class HttpClient;
// A request and its response as the client shares them with its thread;
// the implementation's own (curl_transfer.h).
struct HttpExchange;

// A request already sent (HttpClient::send) whose response has not been read
// yet. Dropping it unread ends the request. It does not outlive its client.
class HttpCall {
  public:
    ~HttpCall();
    HttpCall(const HttpCall&) = delete;
    HttpCall& operator=(const HttpCall&) = delete;

  private:
    friend class HttpClient;
    HttpCall(HttpClient& client, std::shared_ptr<HttpExchange> exchange) noexcept
        : client_(client), exchange_(std::move(exchange)) {}

    HttpClient& client_;
    std::shared_ptr<HttpExchange> exchange_;  // null once receive() took it
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // Sends a GET request and delivers the response through the handlers,
    // which run on the calling thread. Safe to call from several threads at
    // once: the requests of one client share its connections, each kept open
    // for the next request (HTTP/2 where an https server offers it; requests
    // at the same time take a connection each). A handler that is slow holds
    // back its own request alone: the transfer pauses while about 1 MiB of
    // its body waits for the handler. A stop request ends a request
    // promptly, however long the server keeps silent. send() then receive().
    Result<HttpResponse, HttpFailure> get(const HttpRequest& request, const HttpHandlers& handlers,
                                          std::stop_token stop);

    // Sends a request whose response receive() reads later: a caller that
    // knows its next request before it is ready for the answer (still
    // writing the last one) lets the exchange go on meanwhile. Until then
    // the response waits like one whose handler is slow. Null when there is
    // no memory for it.
    virtual std::unique_ptr<HttpCall> send(const HttpRequest& request) = 0;
    // Delivers the response of a call this client sent, as get() does; once a call.
    virtual Result<HttpResponse, HttpFailure> receive(HttpCall& call, const HttpHandlers& handlers,
                                                      std::stop_token stop) = 0;

    // The speed limit of its requests (HttpClientOptions::rate_limit); null: none.
    virtual const std::shared_ptr<RateLimit>& rate_limit() const noexcept = 0;

  protected:
    // A call of this client for an exchange send() started; may throw std::bad_alloc.
    std::unique_ptr<HttpCall> make_call(std::shared_ptr<HttpExchange> exchange);
    // The exchange of a call this client sent and receive() has not taken
    // yet, taken out of it; null for any other call.
    std::shared_ptr<HttpExchange> take_exchange(HttpCall& call) const;

  private:
    friend class HttpCall;
    // A call was dropped unread: the client ends its request if it still runs.
    virtual void let_go(const std::shared_ptr<HttpExchange>& exchange) noexcept = 0;
};

// The least pace of a small document: once `grace` has passed, it must have
// received `bytes_per_second` for each second since, on average. So a
// document's time grows with its length, and one that trickles fails soon
// after the grace time. The time it rests under the speed limit or waits for
// its caller does not count.
struct DocumentPace {
    std::chrono::milliseconds grace{std::chrono::seconds(20)};
    std::uint64_t bytes_per_second = 4096;
};

struct HttpClientOptions {
    // Time allowed to establish a connection.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    // A request that receives no data for this long fails. Whole seconds.
    // A document is held to document_pace besides; a download to what the
    // update run asks (HttpRequest::pace).
    std::chrono::seconds stall_timeout{30};
    // 20 s, then 4 KiB a second: a 64 MiB manifest (the largest one taken)
    // arrives over 200 kbit/s (25 kB/s) with time to spare, a sixth of that
    // link's speed would still do, and a server that trickles fails in about 20 s.
    DocumentPace document_pace;
    // Proxy for http:// addresses in place of libcurl's own choice; empty: none
    // beyond the proxy variables libcurl reads itself (http_proxy, https_proxy,
    // ALL_PROXY, NO_PROXY).
    std::string http_proxy;
    // The same for https:// addresses (reached through the proxy's CONNECT).
    std::string https_proxy;
    // Host names reached without a proxy, in place of NO_PROXY (libcurl's
    // list: names separated by commas, each covering the names below it);
    // empty: libcurl's own choice.
    std::string no_proxy;
    // A file of PEM certificates whose authorities are trusted for https (in
    // place of the system's bundle); empty: the system's trusted roots only.
    std::filesystem::path ca_bundle;
    // A speed limit for everything every client made with these options
    // receives, together (but requests that are not speed_limited);
    // changeable while they run, with effect at once.
    // A transfer over its turn reads nothing until the limit lets it in. Null: none.
    std::shared_ptr<RateLimit> rate_limit;
};

// The client every part of the launcher uses: user agent, time-outs above,
// redirects followed, proxies from the environment (libcurl's rules) or the options, server
// certificates verified against the system's trusted roots, http and https only. Tests may shorten
// the time-outs; the launcher uses the defaults. A program makes one, from the options it
// settles on at start-up, and every request of it goes through that one (its connections kept
// for the next); it must outlive every thread that uses it.
UpdateResult<std::unique_ptr<HttpClient>> http_client(const HttpClientOptions& options = {});

}  // namespace dunmarr
