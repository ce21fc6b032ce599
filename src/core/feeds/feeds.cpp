/*
 * Polls an address on the calling thread until stop is requested, handing each parsed answer to a
 * callback. Both public loops run through run_feed and differ only in parser and delivered value.
 * The fetch is passed in, so the loops do not depend on the HTTP client.
 */
#include "core/feeds/feeds.h"

#include <boost/url/parse.hpp>

#include "core/feeds/online.h"
#include "core/http/fetch.h"
#include "platform/interruptible_sleep.h"

namespace dunmarr {

namespace {
// The first fetch comes before any wait, and a failed one waits the same interval as a good one.
template <class Read>
void run_feed(const std::string& address, const FetchBody& fetch, Read read, std::stop_token stop,
              std::chrono::milliseconds interval) {
    if (!is_feed_address(address)) return;
    do {
        // Stop may arrive during the fetch, so it is checked again before delivering.
        if (auto body = fetch(address, stop); body && !stop.stop_requested()) read(*body);
    } while (platform::sleep_for(interval, stop));
}
}  // namespace

FetchBody http_feed_fetcher(HttpClient& client, std::uint64_t max_bytes) {
    return [&client, max_bytes](const std::string& url,
                                std::stop_token stop) -> std::optional<std::string> {
        std::string body;
        const HttpHandlers handlers = capped_body(body, max_bytes);
        HttpRequest request{url, {}, /*document=*/true};
        request.speed_limited = false;
        auto response = client.get(request, handlers, stop);
        if (!response || response->cut_short()) return std::nullopt;
        return body;
    };
}

bool is_feed_address(std::string_view address) {
    return boost::urls::parse_absolute_uri(address).has_value();
}

void run_news_feed(const std::string& address, const FetchBody& fetch,
                   const std::function<void(std::vector<NewsPost>)>& deliver, std::stop_token stop,
                   std::chrono::milliseconds interval) {
    run_feed(
        address, fetch,
        [&](const std::string& body) {
            // An empty array still parses, so it delivers an empty list; a malformed answer
            // delivers nothing.
            if (auto posts = parse_news(body)) deliver(std::move(*posts));
        },
        stop, interval);
}

void run_online_count(const std::string& address, const FetchBody& fetch,
                      const std::function<void(std::int32_t)>& deliver, std::stop_token stop,
                      std::chrono::milliseconds interval) {
    run_feed(
        address, fetch,
        [&](const std::string& body) {
            // JSON without a usable count delivers 0; 3000000000 is delivered as 2147483647.
            if (auto count = parse_online_count(body)) deliver(online_count_for_window(*count));
        },
        stop, interval);
}

}  // namespace dunmarr
