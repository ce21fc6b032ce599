#include "app/feed_tasks.h"

#include <QVariantMap>

#include "app/display_path.h"
#include "ui/launcher_window.h"
#include "app/post.h"

namespace dunmarr::app {

namespace {
using ui::LauncherWindow;

QVariantList news_rows(const std::vector<NewsPost>& posts) {
    QVariantList rows;
    rows.reserve(static_cast<qsizetype>(posts.size()));
    for (const auto& post : posts)
        rows.append(QVariantMap{{QStringLiteral("title"), utf8_text(post.title)},
                                {QStringLiteral("date"), utf8_text(post.date)},
                                {QStringLiteral("body"), utf8_text(post.body)}});
    return rows;
}
}  // namespace

FeedAddresses feed_addresses(const std::string& service_url) {
    return {service_url + std::string(kOnlinePath), service_url + std::string(kNewsPath)};
}

void start_feeds(Runtime& runtime, LauncherWindow& window, FetchBody fetch,
                 const FeedAddresses& addresses) {
    // The runtime ends its tasks before the window goes, so posting to it is safe.
    runtime.spawn([w = &window, fetch, address = addresses.online](std::stop_token stop) {
        run_online_count(
            address, fetch,
            [w](std::int32_t count) { post_to(w, [w, count] { w->setOnlineCount(count); }); },
            stop);
    });
    runtime.spawn(
        [w = &window, fetch = std::move(fetch), address = addresses.news](std::stop_token stop) {
            run_news_feed(
                address, fetch,
                [w](std::vector<NewsPost> posts) {
                    post_to(w, [w, rows = news_rows(posts)] { w->setNews(rows); });
                },
                stop);
        });
}

}  // namespace dunmarr::app
