// The news and online-count tasks as the window sees them.
#pragma once

#include <string>

#include "core/feeds.h"
#include "runtime.h"

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

struct FeedAddresses {
    std::string online;
    std::string news;
};

// The service's feed addresses from the build setting of its base address.
FeedAddresses default_feed_addresses();

// Starts the online-count task, then the news task, on the runtime. Each posts
// its results to the window (online-count, and a new news list each time).
void start_feeds(Runtime& runtime, ui::LauncherWindow& window,
                 FetchBody fetch = http_feed_fetcher(),
                 const FeedAddresses& addresses = default_feed_addresses());

}  // namespace dunmarr::app
