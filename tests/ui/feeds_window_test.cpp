/*
 * Runs the launcher's two web feeds, the online count and the news, against a window object and
 * checks what that object holds afterwards. Bodies come from a canned fetch function, from a fake
 * local service, or not at all when the service stalls or a name lookup hangs. The tests that
 * start feeds put the Runtime in an inner block, spin the event loop until the awaited state is
 * there, and let the Runtime leave its scope before the final checks. The window is declared
 * outside that block because the tasks write to it and must end first.
 */
#include <dlfcn.h>
#include <netdb.h>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>

#include "support/fake_service.h"
#include "app/feed_tasks.h"
#include "ui/launcher_window.h"
#include "support/scoped_env.h"

using namespace dunmarr;
using namespace dunmarr::app;
using W = ui::LauncherWindow;

// Name lookups of hosts under "hang.test" hang for a few seconds, as they do
// when the resolver's server does not answer; every other lookup is the system's.
namespace {
// Atomic because lookups may run on several threads at once while the test thread reads the count.
std::atomic<int> hanging_lookups{0};
}
// A definition in the program itself comes before the C library's in the dynamic linker's search,
// so library code that calls getaddrinfo through the linker ends up here as well.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the definition that comes after this one; calling getaddrinfo by name here
    // would recurse without end. Being static, the pointer is looked up on the first call only.
    static const auto system_lookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // A null node is a legal argument and must not become a string_view. The leading dot means
    // that "online.hang.test" matches but a bare "hang.test" does not.
    if (node && std::string_view(node).ends_with(".hang.test")) {
        // Counted before the sleep, so that a waiting test learns of the lookup while it still
        // hangs.
        ++hanging_lookups;
        // Longer than the second the runtime is given to end, so an end that waited for the lookup
        // would show.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return EAI_AGAIN;
    }
    return system_lookup(node, service, hints, result);
}

namespace {
// Answers each address with a fixed body.
FetchBody answers(std::string online, std::string news) {
    // Captures the two bodies by value, since the returned function outlives the parameters. An
    // address with any other ending counts as a failed fetch.
    return [=](const std::string& url, std::stop_token) -> std::optional<std::string> {
        if (url.ends_with("/launcher/online.php")) return online;
        if (url.ends_with("/launcher/launcher_news.php")) return news;
        return std::nullopt;
    };
}
// No connection is made to these: the canned fetchers look at the ending of the address or at
// nothing.
const FeedAddresses kAddresses{"http://127.0.0.1:9/launcher/online.php",
                               "http://127.0.0.1:9/launcher/launcher_news.php"};
}  // namespace

class FeedsWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void addressesFollowTheService() {
        const auto a = feed_addresses("http://127.0.0.1:8741");
        QCOMPARE(a.online, "http://127.0.0.1:8741/launcher/online.php");
        QCOMPARE(a.news, "http://127.0.0.1:8741/launcher/launcher_news.php");
        QVERIFY(is_feed_address(a.online));
    }

    void countAndNewsReachTheWindow() {
        W w;
        {
            Runtime runtime;
            start_feeds(
                runtime, w,
                answers(R"({"online": 4294967297})",
                        R"([{"title": "Winter festival", "date": "5 janvier", "body": "Snow."},
                                    {"title": "Maintenance", "date": "2024-01-05", "body": "Offline."}])"),
                kAddresses);
            // The count is -1 until an answer arrives. The feeds may finish in either order, so
            // the wait is for both.
            QVERIFY(QTest::qWaitFor([&] { return w.feeds()->onlineCount() != -1 && !w.feeds()->news().isEmpty(); },
                                    5000));
        }
        // 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits; the count is held at the
        // largest int instead.
        QCOMPARE(w.feeds()->onlineCount(), 2147483647);
        const QVariantList news = w.feeds()->news();
        QCOMPARE(news.size(), 2);
        const QVariantMap first = news[0].toMap();
        QCOMPARE(first.value(QStringLiteral("title")).toString(),
                 QStringLiteral("Winter festival"));
        // The date is free text and passes through unchanged.
        QCOMPARE(first.value(QStringLiteral("date")).toString(), QStringLiteral("5 janvier"));
        QCOMPARE(first.value(QStringLiteral("body")).toString(), QStringLiteral("Snow."));
        QCOMPARE(news[1].toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Maintenance"));
    }

    void fromTheServiceToTheWindow() {
        test::FakeService service;
        service.put("/launcher/online.php", R"({"online": 1})");
        service.put("/launcher/launcher_news.php", R"([{"title": "t", "date": "d", "body": "b"}])");
        W w;
        {
            Runtime runtime(HttpClientOptions{});
            start_feeds(
                runtime, w, http_feed_fetcher(**runtime.http()),
                {service.url("/launcher/online.php"), service.url("/launcher/launcher_news.php")});
            QVERIFY(QTest::qWaitFor([&] { return w.feeds()->onlineCount() == 1 && w.feeds()->news().size() == 1; },
                                    5000));
        }
    }

    void endsPromptlyWhileTheServiceNeverAnswers() {
        test::FakeService service;
        service.put("/launcher/online.php", R"({"online": 1})");
        service.put("/launcher/launcher_news.php", "[]");
        // The good count set above would turn -1 into 1 if it got past the stall.
        service.fail("/launcher/online.php", {test::Fault::stall()});
        service.fail("/launcher/launcher_news.php", {test::Fault::stall()});
        W w;
        QElapsedTimer clock;
        {
            Runtime runtime(HttpClientOptions{});
            start_feeds(
                runtime, w, http_feed_fetcher(**runtime.http()),
                {service.url("/launcher/online.php"), service.url("/launcher/launcher_news.php")});
            // Both requests have to be under way, or the runtime would end with nothing to
            // interrupt.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !service.requests("/launcher/online.php").empty() &&
                           !service.requests("/launcher/launcher_news.php").empty();
                },
                5000));
            // Started as the block's last step, so that it measures little more than the runtime's
            // destructor.
            clock.start();
        }  // the program's end: the runtime stops both tasks
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w.feeds()->onlineCount(), -1);
        QVERIFY(w.feeds()->news().isEmpty());
    }

    void endsPromptlyWhileANameLookupHangs() {
        // Through a proxy the client would look up the proxy's name and not the hosts below; "*"
        // turns proxies off for every host.
        ScopedEnv no_proxy("NO_PROXY", "*");
        W w;
        QElapsedTimer clock;
        {
            Runtime runtime(HttpClientOptions{});
            start_feeds(runtime, w, http_feed_fetcher(**runtime.http()),
                        {"http://online.hang.test/launcher/online.php",
                         "http://news.hang.test/launcher/launcher_news.php"});
            QVERIFY(QTest::qWaitFor([] { return hanging_lookups >= 2; }, 5000));
            clock.start();
        }  // the program's end: the runtime stops both tasks
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void failedAnswersLeaveTheWindowAlone() {
        W w;
        // Starting from values other than the defaults shows up a failed answer that resets them.
        w.feeds()->setOnlineCount(12);
        w.feeds()->setNews({QVariantMap{{QStringLiteral("title"), QStringLiteral("kept")}}});
        {
            Runtime runtime;
            std::atomic<int> attempts{0};
            FetchBody html = [&](const std::string&,
                                 std::stop_token) -> std::optional<std::string> {
                ++attempts;
                return "<html><body>502 Bad Gateway</body></html>";
            };
            start_feeds(runtime, w, html, kAddresses);
            QVERIFY(QTest::qWaitFor([&] { return attempts == 2; }, 5000));
            // An attempt is counted before its body is returned, so a body wrongly taken as good
            // needs this time to reach the window.
            QTest::qWait(50);
        }
        QCOMPARE(w.feeds()->onlineCount(), 12);
        QCOMPARE(w.feeds()->news().size(), 1);
    }
};

QTEST_GUILESS_MAIN(FeedsWindowTest)
#include "feeds_window_test.moc"
