// The two background feeds of the window: news every five minutes and the
// online count every thirty seconds, each fetched afresh for as long as the
// launcher runs. Failures are silent: the window keeps what it shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/build_settings.h"
#include "core/feeds/news.h"
#include "core/http/http_client.h"

namespace dunmarr {

// One GET of an address, no retry, whatever the status: the body, or nullopt on
// any failure (client, connection, time-out). Returns promptly once stop is requested.
using FetchBody =
    std::function<std::optional<std::string>(const std::string& url, std::stop_token)>;

// The launcher's fetcher: each attempt sends one GET without extra headers
// through `client` (the program's one, which must outlive the fetcher), not
// held to its speed limit; any status is fine, a body cut short of its
// announced length, longer than max_bytes or behind the document pace
// (HttpClientOptions::document_pace) is a failure.
FetchBody http_feed_fetcher(HttpClient& client, std::uint64_t max_bytes = build::kMaxFeedBytes);

inline constexpr std::chrono::seconds kNewsInterval{300};
inline constexpr std::chrono::seconds kOnlineInterval{30};

// Whether an address can be requested at all (an absolute URL).
bool is_feed_address(std::string_view address);

// Delivers the posts after every successful fetch, then waits `interval`
// (from the end of one attempt to the start of the next) until stop. Ends at
// once, without fetching, when the address is not a URL.
void run_news_feed(const std::string& address, const FetchBody& fetch,
                   const std::function<void(std::vector<NewsPost>)>& deliver, std::stop_token stop,
                   std::chrono::milliseconds interval = kNewsInterval);

// The same for the online count, delivered as the window stores it.
void run_online_count(const std::string& address, const FetchBody& fetch,
                      const std::function<void(std::int32_t)>& deliver, std::stop_token stop,
                      std::chrono::milliseconds interval = kOnlineInterval);

}  // namespace dunmarr
