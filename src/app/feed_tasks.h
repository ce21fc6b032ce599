// The news and online-count tasks as the window sees them.
#pragma once

#include <string>

#include "core/feeds/feeds.h"
#include "app/runtime.h"

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

struct FeedAddresses {
    std::string online;
    std::string news;
};

// The feed addresses of the update service at `service_url`.
FeedAddresses feed_addresses(const std::string& service_url);

// Starts the online-count task, then the news task, on the runtime. Each posts
// its results to the window (online-count, and a new news list each time).
void start_feeds(Runtime& runtime, ui::LauncherWindow& window, FetchBody fetch,
                 const FeedAddresses& addresses);

}  // namespace dunmarr::app
