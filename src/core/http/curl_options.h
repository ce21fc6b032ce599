// The libcurl options of the HTTP client: those of its multi handle, those
// an easy handle keeps from one request to the next (set once, when the
// handle is made), and those each request sets for itself.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "core/http/http_client.h"

namespace dunmarr {

// A client's options as libcurl takes them, made once for the client.
struct CurlSettings {
    explicit CurlSettings(const HttpClientOptions& options);

    HttpClientOptions options;
    std::string user_agent;
    // libcurl takes file names as UTF-8 text on every system (a path's own
    // text is UTF-16 on Windows).
    std::string ca_bundle;
};

void set_multi_options(CURLM* multi);
// What every request of the client shares; the callbacks are the transfer's.
void set_client_options(CURL* easy, const CurlSettings& settings);
// What the request sets for itself; `rate` is the speed limit now (0: none).
void set_request_options(CURL* easy, const HttpRequest& request, const CurlSettings& settings,
                         std::uint64_t rate);

}  // namespace dunmarr
