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
// queue (response_queue.h) and the speed limit.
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
//
// The parts: response_queue.h (the queue between the driver and the caller,
// and the caller's side of receive), pacer.h (a transfer's turns under the
// speed limit and its pace), curl_transfer.h (a transfer as libcurl's
// callbacks see it), curl_driver.h (the thread and its multi handle),
// curl_options.h (what is set on libcurl's handles).
#include <curl/curl.h>

#include <memory>
#include <new>
#include <utility>

#include "core/http/curl_driver.h"
#include "core/http/http_client.h"

namespace dunmarr {

namespace {

bool global_init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

class CurlHttpClient final : public HttpClient {
  public:
    CurlHttpClient(const HttpClientOptions& options, CURLM* multi)
        : rate_limit_(options.rate_limit), driver_(options, multi) {}

    // Starts the driver; false when its thread cannot be started.
    bool start() { return driver_.start(); }

    std::unique_ptr<HttpCall> send(const HttpRequest& request) override {
        try {
            auto x = std::make_shared<HttpExchange>();
            x->request = request;
            std::unique_ptr<HttpCall> call = make_call(x);
            driver_.attend(std::move(x));
            return call;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    Result<HttpResponse, HttpFailure> receive(HttpCall& call, const HttpHandlers& handlers,
                                              std::stop_token stop) override {
        const std::shared_ptr<HttpExchange> x = take_exchange(call);
        if (!x) return transport("not a request of this client that awaits its answer");
        Result<HttpResponse, HttpFailure> result = transport("out of memory");
        try {
            result = x->queue.deliver(handlers, stop, [&] { driver_.attend(x); });
        } catch (const std::bad_alloc&) {
            // the transfer is let go of below, like any that failed
        }
        if (!result.ok()) let_go(x);
        return result;
    }

    const std::shared_ptr<RateLimit>& rate_limit() const noexcept override { return rate_limit_; }

  private:
    // The caller has gone: the driver ends the transfer if it still runs.
    // Should the driver not be told for want of memory, a running transfer
    // ends at its next block, which finds the exchange abandoned, and a
    // paused one when the client goes.
    void let_go(const std::shared_ptr<HttpExchange>& x) noexcept override {
        if (!x->queue.abandon()) return;
        try {
            driver_.attend(x);
        } catch (const std::bad_alloc&) {
        }
    }

    const std::shared_ptr<RateLimit> rate_limit_;
    CurlDriver driver_;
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
