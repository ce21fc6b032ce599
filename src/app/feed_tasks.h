// The news and online-count tasks as the window sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/feeds/feeds.h"
#include "app/runtime.h"

namespace dunmarr::ui {
class LauncherWindow;
class FeedsRegion;
}

namespace dunmarr::app {

struct FeedAddresses {
    std::string online;
    std::string news;
};

// The feed addresses of the update service at `service_url`.
FeedAddresses feed_addresses(const std::string& service_url);

// The feeds' region of the window, the only writer of online-count and news.
// User-interface thread.
void show_online_count(ui::FeedsRegion& feeds, std::int32_t count);
void show_news(ui::FeedsRegion& feeds, const std::vector<NewsPost>& posts);

// Starts the online-count task, then the news task, on the runtime. Each
// notifies the window of its results (online-count, and a new news list each time).
void start_feeds(Runtime& runtime, ui::LauncherWindow& window, FetchBody fetch,
                 const FeedAddresses& addresses);

}  // namespace dunmarr::app
