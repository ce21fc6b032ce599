// A running request as the HTTP client's driver and libcurl's callbacks see
// it: its easy handle, the final response's head as its header lines come,
// and its body's blocks on their way into the caller's queue, at the pace
// the queue and the speed limit allow.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/http_client.h"
#include "core/http/pacer.h"
#include "core/http/response_queue.h"

namespace dunmarr {

struct Transfer;

// One request as its caller (HttpCall) and the driver share it.
struct HttpExchange {
    // Set before the driver sees the exchange; only read afterwards.
    HttpRequest request;
    ResponseQueue queue;
    // The driver's own: the running transfer, null before it starts and once it ended.
    Transfer* transfer = nullptr;
    bool started = false;
};

inline HttpFailure transport(std::string text) {
    return HttpFailure{HttpFailure::Kind::Transport, std::move(text)};
}

struct Transfer {
    std::shared_ptr<HttpExchange> exchange;
    CURL* easy;
    curl_slist* headers = nullptr;
    HttpResponseHead head;  // the response being read
    bool head_published = false;
    bool arrived = false;  // blocks came in this turn of the driver: the caller is woken after it
    Pacer pacer;
    const char* callback_failure = nullptr;  // why a callback ended the transfer
    char error_text[CURL_ERROR_SIZE] = {};

    Transfer(std::shared_ptr<HttpExchange> x, CURL* e, RateLimit* limit,
             const DocumentPace* document, const PaceCheck* pace)
        : exchange(std::move(x)), easy(e), pacer(limit, document, pace) {}
    ~Transfer() { curl_slist_free_all(headers); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // libcurl's header and write callbacks, with the transfer as their data.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                                 void* user) noexcept;
    static std::size_t on_write(char* data, std::size_t size, std::size_t count,
                                void* user) noexcept;

    // Status and length of the final response, into `head`.
    void complete_head();
    // How the transfer went once libcurl has ended it: empty when the
    // response ran to its end.
    std::optional<HttpFailure> outcome(CURLcode code);

  private:
    void header_line(std::string_view line);
    std::size_t body_block(const char* data, std::size_t n) noexcept;
};

}  // namespace dunmarr
