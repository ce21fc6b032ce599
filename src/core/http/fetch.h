// Fetching a small document (the game manifest, the launcher record) whole.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "core/base/build_settings.h"
#include "core/http/http_client.h"
#include "core/http/retry.h"
#include "core/base/update_error.h"

namespace dunmarr {

// GETs url with "Cache-Control: no-cache" and returns the whole body (bytes in
// a std::string). A status outside 200–299 is HttpStatus with the address as
// given; a transport failure is Http; a body shorter than its Content-Length
// is SizeMismatch with the address as path. Up to three attempts: after a
// transient failure (see is_transient) it waits 1 s, then 2 s; any other
// status (404, 403, …) returns at once. A busy answer (503, 429) is waited
// out at `busy` (with_retries) and asked again, without counting as an
// attempt. A stop request ends it with Paused, also during a wait.
// A body of more than max_bytes (announced or received) ends the attempt at
// once with TooLarge, and is retried; memory never grows past it.
// An attempt is held to the client's document pace (HttpClientOptions): one
// that falls behind it fails as Http "too slow: …" and is retried.
UpdateResult<std::string> fetch_bytes(HttpClient& client, const std::string& url,
                                      std::stop_token stop = {},
                                      const RetryWait& wait = sleep_before_retry,
                                      std::uint64_t max_bytes = build::kMaxDocumentBytes,
                                      BusyGate* busy = nullptr);

// Handlers that gather a document's body into `body`, held to max_bytes: a
// body announced or received larger ends the request with TooLarge, so memory
// never grows past it. `judge`, when given, sees the head first and may refuse it.
HttpHandlers capped_body(std::string& body, std::uint64_t max_bytes,
                         std::function<HttpVerdict(const HttpResponseHead&)> judge = {});

// Whether the error is a pace check's "too slow: …" (HttpRequest).
bool is_too_slow(const UpdateError& error);

// The HttpStatus of a response with an error status for `url`, with its Retry-After.
UpdateError status_error(std::string url, const HttpResponseHead& head);

// What an HttpFailure means to the engine: a handler's refusal is its error.
UpdateError to_update_error(const HttpFailure& failure);

}  // namespace dunmarr
