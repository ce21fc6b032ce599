/*
 * Carries the results of two background feeds into the window. Each task hands its result to a
 * callback, which posts a closure through the shared notifier, and that closure sets the property
 * on the feeds region. The tasks themselves touch no window property.
 */
#include "app/feed_tasks.h"

#include <QVariantMap>

#include "app/display_path.h"
#include "app/window_notifier.h"
#include "core/base/build_settings.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {
using ui::FeedsRegion;
using ui::LauncherWindow;

QVariantList news_rows(const std::vector<NewsPost>& posts) {
    QVariantList rows;
    rows.reserve(static_cast<qsizetype>(posts.size()));
    // Rows keep the order of the posts; with no posts the list is empty and replaces the news
    // shown before.
    for (const auto& post : posts)
        rows.append(QVariantMap{{QStringLiteral("title"), utf8_text(post.title)},
                                {QStringLiteral("date"), utf8_text(post.date)},
                                {QStringLiteral("body"), utf8_text(post.body)}});
    return rows;
}
}  // namespace

FeedAddresses feed_addresses(const std::string& service_url) {
    // The paths are appended as they stand, with no slash added or dropped. Both fields are
    // strings, so swapping the two would still compile.
    return {service_url + std::string(build::kOnlinePath),
            service_url + std::string(build::kNewsPath)};
}

void show_online_count(FeedsRegion& feeds, std::int32_t count) {
    feeds.setOnlineCount(count);
}

void show_news(FeedsRegion& feeds, const std::vector<NewsPost>& posts) {
    feeds.setNews(news_rows(posts));
}

void start_feeds(Runtime& runtime, LauncherWindow& window, FetchBody fetch,
                 const FeedAddresses& addresses) {
    // The runtime ends its tasks before the window goes, so notifying it is safe.
    FeedsRegion* feeds = window.feeds();
    const WindowNotifier notify(feeds);
    // This task copies the fetcher because the next one moves it away; the order of the two
    // matters.
    runtime.spawn([notify, feeds, fetch, address = addresses.online](std::stop_token stop) {
        run_online_count(
            address, fetch,
            [notify, feeds](std::int32_t count) {
                notify.post([feeds, count] { show_online_count(*feeds, count); });
            },
            stop);
    });
    runtime.spawn(
        [notify, feeds, fetch = std::move(fetch), address = addresses.news](std::stop_token stop) {
            run_news_feed(
                address, fetch,
                [notify, feeds](std::vector<NewsPost> posts) {
                    // The closure owns the list, so it outlives this callback until the closure
                    // runs.
                    notify.post([feeds, posts = std::move(posts)] { show_news(*feeds, posts); });
                },
                stop);
        });
}

}  // namespace dunmarr::app
