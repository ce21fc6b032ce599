// The main screen: tabs and pages, the bottom panel's buttons and bar, the
// online line, and the preview screens.
#include <QtTest>
#include <functional>

#include "app/preview.h"
#include "app/startup_steps.h"
#include "app/update_status.h"
#include "app/window_assets.h"
#include "support/window_fixture.h"

// This test is a program with its own main(), so it needs its own reference to the static QML
// plugin.
Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

using W = dunmarr::ui::LauncherWindow;

namespace {
// The start and end colours that progressFill expects in the bar's gradient. They have to be
// changed together with the colours of the bar.
const QColor kAccent(0x7d, 0xd3, 0xfc), kAccentStrong(0x2f, 0x8f, 0xc4);

// Moves each channel in a straight line from a (t = 0) to b (t = 1). Between the two accents, t =
// 0.5 takes red from 125 and 47 to 86. Keep t within 0 to 1, since fromRgbF needs channels in that
// range.
QColor mix(QColor a, QColor b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}
// Allows a difference of 2 per channel, because blended colours are rounded to 8 bits on the way.
// Alpha is not compared.
bool colourNear(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}
// The colours of a rectangle's gradient, in the order of their positions.
QList<QColor> gradientStops(QObject* rectangle) {
    // The stops are found by class name, since their type is not in Qt's public headers.
    // findChildren searches the whole subtree and its order says nothing about positions, hence
    // the pairs and the sort.
    QList<std::pair<qreal, QColor>> stops;
    for (auto* o : rectangle->findChildren<QObject*>())
        if (QByteArray(o->metaObject()->className()) == "QQuickGradientStop")
            stops.append({o->property("position").toReal(), o->property("color").value<QColor>()});
    std::sort(stops.begin(), stops.end(), [](auto& x, auto& y) { return x.first < y.first; });
    QList<QColor> colours;
    for (auto& s : stops) colours.append(s.second);
    return colours;
}

// One entry is enough to make a page appear. The keys are the ones the rows of the news page are
// filled from.
const QVariantList kOneNews{
    QVariantMap{{"title", "Patch 7"}, {"date", "12/03"}, {"body", "Notes"}}};
// The address is compared again in clickingATabShowsItsPage, where the vote button has to hand it
// back unchanged.
const QVariantList kOneVote{QVariantMap{{"name", "Top 100"}, {"url", "https://vote.invalid/1"}}};
}  // namespace

// Works on the window from outside: a test writes status or feed values, then finds items by
// object name and reads or clicks them. Renaming an item in the QML therefore breaks tests here.
// The slots that click show the window first.
class WindowScreensTest : public QObject {
    Q_OBJECT

  private slots:
    void tabsFollowTheLists_data() {
        QTest::addColumn<bool>("news");
        QTest::addColumn<bool>("vote");
        QTest::addColumn<bool>("community");
        QTest::addColumn<QStringList>("tabs");
        // The home tab is no page of its own: with nothing else to show, the list is empty and not
        // just ACCUEIL.
        QTest::newRow("nothing") << false << false << false << QStringList{};
        QTest::newRow("community only")
            << false << false << true << QStringList{"ACCUEIL", "DISCORD"};
        QTest::newRow("news only")
            << true << false << false << QStringList{"ACCUEIL", "ACTUALITÉS"};
        QTest::newRow("vote only") << false << true << false << QStringList{"ACCUEIL", "VOTE"};
        QTest::newRow("all") << true << true << true
                             << QStringList{"ACCUEIL", "ACTUALITÉS", "VOTE", "DISCORD"};
    }
    void tabsFollowTheLists() {
        QFETCH(bool, news);
        QFETCH(bool, vote);
        QFETCH(bool, community);
        QFETCH(QStringList, tabs);
        WindowFixture f("pl");  // the tab labels are the same in every language
        QVERIFY(f.window);
        if (news) f.launcher.feeds()->setNews(kOneNews);
        if (vote) f.launcher.feeds()->setVoteSites(kOneVote);
        if (community) f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://discord.invalid/x"));

        // The expected list serves for three checks: an empty one also means no pages and no tab
        // strip.
        QCOMPARE(f.get("hasPages").toBool(), !tabs.isEmpty());
        QCOMPARE(f.has("tabStripRow"), !tabs.isEmpty());
        QStringList shown;
        // Tries tab0 to tab3 and skips the missing ones, so the labels are collected in index
        // order. A row with only news has to end up with two labels out of the four tries.
        for (int tab = 0; tab < 4; ++tab) {
            const QByteArray name = "tab" + QByteArray::number(tab);
            if (f.has(name.constData()))
                shown << f.item(name.constData())->property("label").toString();
        }
        QCOMPARE(shown, tabs);
    }

    void clickingATabShowsItsPage() {
        WindowFixture f;
        QVERIFY(f.window);
        QVERIFY(f.show());
        f.launcher.feeds()->setNews(kOneNews);
        f.launcher.feeds()->setVoteSites(kOneVote);
        f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://discord.invalid/x"));
        QCOMPARE(f.get("selectedTab").toInt(), int(W::Tab::Home));
        // The other pages are not merely hidden before their tab is chosen; they cannot be found
        // at all.
        QVERIFY(!f.has("newsPage") && !f.has("votePage") && !f.has("communityPage"));

        QVERIFY(f.click("tab1"));
        QCOMPARE(f.get("selectedTab").toInt(), int(W::Tab::News));
        QVERIFY(f.has("newsPage"));
        QVERIFY(f.click("tab3"));
        QVERIFY(f.has("communityPage") && !f.has("newsPage"));

        // The button only raises openUrl with the address as its first argument, and the spy
        // catches it here. It is created before the click, since a spy misses earlier signals.
        QSignalSpy opened(f.launcher.feeds(), &dunmarr::ui::FeedsRegion::openUrl);
        QVERIFY(f.click("communityButton"));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("https://discord.invalid/x"));

        QVERIFY(f.click("tab2"));
        QVERIFY(f.click("voteButton"));
        // The spy keeps counting across both clicks, so the vote address is the second entry, at
        // index 1.
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.at(1).at(0).toString(), QStringLiteral("https://vote.invalid/1"));

        // Without pages the home page is shown whatever tab was chosen.
        f.launcher.feeds()->setNews({});
        // The vote tab is still the chosen one when its list is emptied, so the page has to go
        // away without a click.
        f.launcher.feeds()->setVoteSites({});
        f.launcher.feeds()->setCommunityUrl({});
        QVERIFY(!f.has("votePage") && !f.has("tabStripRow"));
    }

    // A long list scrolls with its bar beside the rows, not over their right end
    // (the dates of the news, the vote buttons).
    void scrollBarsBesideTheRows_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("bar");
        // Object name of the item at the right end of a row, the one a badly placed bar would
        // cover.
        QTest::addColumn<QString>("rightEnd");
        QTest::newRow("news") << "tab1"
                              << "newsScrollBar"
                              << "newsDate";
        QTest::newRow("vote") << "tab2"
                              << "voteScrollBar"
                              << "voteButton";
    }
    void scrollBarsBesideTheRows() {
        QFETCH(QString, tab);
        QFETCH(QString, bar);
        QFETCH(QString, rightEnd);
        WindowFixture f;
        QVERIFY(f.show());
        QVariantList news, votes;
        // Twenty entries make either list longer than its page, which is what brings the scroll
        // bar out. Both lists are filled, although a row of the table looks at one of them.
        for (int i = 0; i < 20; ++i) {
            news.append(QVariantMap{{"title", "Patch"}, {"date", "28/12/2026"}, {"body", "Notes"}});
            votes.append(QVariantMap{{"name", "Top 100"}, {"url", "https://vote.invalid/1"}});
        }
        f.launcher.feeds()->setNews(news);
        f.launcher.feeds()->setVoteSites(votes);
        QVERIFY(f.click(tab.toLatin1().constData()));
        // The click has just brought up the page, so positions are read only after things have
        // settled.
        f.settle();
        auto* scrollBar = f.item(bar.toLatin1().constData());
        QVERIFY(scrollBar && scrollBar->isVisible() && scrollBar->width() > 0);
        // The bar and the row items have different parents, so their own coordinates cannot be
        // compared; both are mapped to the scene first.
        const auto sceneRect = [](QQuickItem* i) {
            return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        };
        int rows = 0;
        // A std::function, because a lambda cannot call itself by name. It returns void, as
        // QVERIFY leaves the enclosing function with a bare return.
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* i) {
            if (i->objectName() == rightEnd && i->isVisible()) {
                ++rows;
                // Rectangles that only touch at an edge do not intersect, so the bar may sit
                // directly beside the row.
                QVERIFY(!sceneRect(i).intersects(sceneRect(scrollBar)));
            }
            for (auto* child : i->childItems()) visit(child);
        };
        // Walks the visual tree from its root, as list rows need not be found through QObject
        // parentage.
        visit(f.window->contentItem());
        // Without this the test would pass when no row was found and nothing had been compared.
        QVERIFY(rows > 0);
        // The bar stays inside the page.
        QVERIFY(sceneRect(scrollBar).right() <= 760 - 9);
    }

    // Label and signal for each phase. Retry and Resume raise the same signal, so a failed run and
    // a paused one are picked up in the same way.
    void secondaryButtonPerPhase_data() {
        QTest::addColumn<W::Phase>("phase");
        QTest::addColumn<QString>("label");  // empty: no button
        QTest::addColumn<QString>("raises");
        QTest::newRow("starting") << W::Phase::Starting << ""
                                  << "";
        QTest::newRow("checking-files") << W::Phase::CheckingFiles << ""
                                        << "";
        QTest::newRow("downloading") << W::Phase::Downloading << "Pause"
                                     << "pause";
        QTest::newRow("paused") << W::Phase::Paused << "Resume"
                                << "resume";
        QTest::newRow("up-to-date") << W::Phase::UpToDate << ""
                                    << "";
        QTest::newRow("updated") << W::Phase::Updated << ""
                                 << "";
        QTest::newRow("failed") << W::Phase::Failed << "Retry"
                                << "resume";
        // 12 lies past Failed, which is 8, and is expected to behave like it, as the status
        // sentence does for unknown phases.
        QTest::newRow("beyond failed") << W::Phase(12) << "Retry"
                                       << "resume";
    }
    void secondaryButtonPerPhase() {
        QFETCH(W::Phase, phase);
        QFETCH(QString, label);
        QFETCH(QString, raises);
        WindowFixture f;
        QVERIFY(f.window);
        QVERIFY(f.show());
        QSignalSpy pause(f.launcher.status(), &dunmarr::ui::StatusRegion::pauseUpdate);
        QSignalSpy resume(f.launcher.status(), &dunmarr::ui::StatusRegion::resumeUpdate);
        f.launcher.status()->setPhase(phase);
        QCOMPARE(f.has("secondaryButton"), !label.isEmpty());
        // Without a button there is nothing to click, and its absence has just been checked.
        if (label.isEmpty()) return;
        QCOMPARE(f.item("secondaryButton")->property("label").toString(), label);
        QVERIFY(f.click("secondaryButton"));
        // Both signals are counted for each row, so a button that raises the wrong one, or both,
        // is noticed.
        QCOMPARE(pause.count(), raises == u"pause" ? 1 : 0);
        QCOMPARE(resume.count(), raises == u"resume" ? 1 : 0);
    }

    // Reaches Paused through Downloading, unlike the table above, which sets one phase in a new
    // window. The click must act on the current phase and not on the one the button first appeared
    // in.
    void downloadingThenPausedSwitchesTheButton() {
        WindowFixture f;
        QVERIFY(f.show());
        QSignalSpy pause(f.launcher.status(), &dunmarr::ui::StatusRegion::pauseUpdate);
        QSignalSpy resume(f.launcher.status(), &dunmarr::ui::StatusRegion::resumeUpdate);
        f.launcher.status()->setPhase(W::Phase::Downloading);
        f.launcher.status()->setPhase(W::Phase::Paused);
        QCOMPARE(f.item("secondaryButton")->property("label").toString(), QStringLiteral("Resume"));
        QVERIFY(f.click("secondaryButton"));
        QCOMPARE(pause.count(), 0);
        QCOMPARE(resume.count(), 1);
    }

    // Play is blocked for two separate reasons, first by the phase and then by launching while the
    // phase would allow it. The clicks go through each time; only the signal must stay away.
    void playRaisesOnlyWhileItCanPlay() {
        WindowFixture f;
        QVERIFY(f.show());
        QSignalSpy play(f.launcher.status(), &dunmarr::ui::StatusRegion::play);
        f.launcher.status()->setPhase(W::Phase::Downloading);
        QVERIFY(f.click("playButton"));
        f.launcher.status()->setPhase(W::Phase::UpToDate);
        f.launcher.status()->setLaunching(true);
        QVERIFY(f.click("playButton"));
        // One check covers both blocked clicks, because the spy adds up. The single allowed click
        // then brings the count to 1.
        QCOMPARE(play.count(), 0);
        f.launcher.status()->setLaunching(false);
        QVERIFY(f.click("playButton"));
        QCOMPARE(play.count(), 1);
    }

    void onlineLine_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");  // empty: no line
        // A negative count, not just -1, means unknown and gives no line, while zero is a real
        // answer and is shown.
        QTest::newRow("unknown") << -1 << "";
        QTest::newRow("very negative") << -40 << "";
        QTest::newRow("nobody") << 0 << "0 joueurs en ligne";
        // Only exactly 1 takes the singular; 0 has the plural form, like 12.
        QTest::newRow("one") << 1 << "1 joueur en ligne";
        QTest::newRow("twelve") << 12 << "12 joueurs en ligne";
    }
    void onlineLine() {
        QFETCH(int, count);
        QFETCH(QString, text);
        // The wording is expected to be the same in each of these languages, so one text per row
        // serves for the three windows.
        for (const char* language : {"", "fr", "pl"}) {
            WindowFixture f(language);
            QVERIFY(f.window);
            f.launcher.feeds()->setOnlineCount(count);
            QCOMPARE(f.has("onlineLine"), !text.isEmpty());
            // For a missing line the text is expected to be empty, so this holds for the rows
            // without a line too.
            QCOMPARE(f.text("onlineLine"), text);
        }
    }

    // While the update service is busy the status line says so and counts
    // down, in the window's language, whatever the run was doing; Pause stays
    // during a download; once the run asks again the line is the run's own.
    void busyServerCountsDown_data() {
        QTest::addColumn<QString>("language");
        // The seconds replace %1, so one pattern serves for the different counts below.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("pause");
        QTest::newRow("en") << "" << "The update server is busy — trying again in %1 s." << "Pause";
        QTest::newRow("fr") << "fr" << "Le serveur de mise à jour est occupé — nouvel essai dans %1 s."
                            << "Pause";
        QTest::newRow("pl") << "pl" << "Serwer aktualizacji jest zajęty — ponowna próba za %1 s."
                            << "Pauza";
    }
    void busyServerCountsDown() {
        QFETCH(QString, language);
        QFETCH(QString, pattern);
        QFETCH(QString, pause);
        using E = dunmarr::ProgressEvent;
        WindowFixture f(language.toStdString());
        QVERIFY(f.window);
        auto& status = *f.launcher.status();
        // Goes through the functions that turn progress events into status values, not through the
        // setters, so the way from event to visible line is covered.
        dunmarr::app::show_run_started(status);
        dunmarr::app::show_progress(status, E{E::CheckingForUpdates{}});
        // Kept as it appears instead of written out, so the comparison after the countdown works
        // in each language.
        const QString checking = f.text("statusLine");
        dunmarr::app::show_progress(status, E{E::Busy{std::chrono::seconds(40)}});
        QCOMPARE(f.text("statusLine"), pattern.arg(40));
        dunmarr::app::show_progress(status, E{E::Busy{std::chrono::seconds(39)}});
        QCOMPARE(f.text("statusLine"), pattern.arg(39));
        // Zero seconds ends the countdown: after 40 and 39 the line goes back to the checking text
        // without a new event from the run.
        dunmarr::app::show_progress(status, E{E::Busy{std::chrono::seconds(0)}});
        QCOMPARE(f.text("statusLine"), checking);

        E::Downloading d;
        d.current_file = "Data/common.MPQ";
        d.file_number = 1;
        d.file_total = 2;
        // The event carries a speed, so the speed line missing further down is not due to a
        // missing value.
        d.speed = 4.4e6;
        dunmarr::app::show_progress(status, E{d});
        dunmarr::app::show_progress(status, E{E::Busy{std::chrono::seconds(7)}});
        // A download's progress meanwhile leaves the countdown shown.
        dunmarr::app::show_progress(status, E{d});
        QCOMPARE(f.text("statusLine"), pattern.arg(7));
        QVERIFY(!f.has("speedLine"));  // no speed while nothing is received
        QVERIFY(f.has("secondaryButton"));
        QCOMPARE(f.item("secondaryButton")->property("label").toString(), pause);
    }

    // The phase alone does not bring out the speed line; it waits for a text, while the status
    // line is there from the start.
    void speedLineOnlyWithText() {
        WindowFixture f;
        QVERIFY(f.window);
        f.launcher.status()->setPhase(W::Phase::Downloading);
        QVERIFY(!f.has("speedLine"));
        QVERIFY(!f.text("statusLine").isEmpty());
        f.launcher.status()->setSpeedText(QStringLiteral("4.2 MB/s  ·  ~40 s"));
        QCOMPARE(f.text("speedLine"), QStringLiteral("4.2 MB/s  ·  ~40 s"));
    }

    // Follows the bar through its two modes: a fill from the left edge whose width is the
    // progress, and a sweep that ignores progress and moves on its own.
    void progressFill() {
        WindowFixture f;
        QVERIFY(f.show());
        auto* track = f.item("progressBar");
        auto* fill = f.item("progressFill");
        QVERIFY(track && fill);

        f.launcher.status()->setPhase(W::Phase::CheckingFiles);
        f.launcher.status()->setProgress(0.5);
        QCOMPARE(fill->x(), 0.0);
        QCOMPARE(fill->width(), track->width() * 0.5);
        // With 1.7 the fill must stop at the width of the track and not run out of it.
        f.launcher.status()->setProgress(1.7);  // clamped
        QCOMPARE(fill->width(), track->width());

        // Indeterminate: a fill of 30 % that crosses the track.
        f.launcher.status()->setPhase(W::Phase::CheckingUpdates);
        // The sweep is animated, so QTRY_VERIFY keeps processing events until a moment comes when
        // the whole fill is inside the track.
        QTRY_VERIFY(fill->width() > 0 && fill->x() > 0 &&
                    fill->x() + fill->width() < track->width());
        QVERIFY(fill->width() <= track->width() * 0.3 + 0.01);
        // Takes one position and waits for another, which shows that the fill moves and does not
        // just stand somewhere inside.
        const qreal first = fill->x();
        QTRY_VERIFY(fill->x() != first);

        // Entering and leaving, the part in view keeps its colours of the whole fill:
        // the edge inside the track is not the colour of the fill's end.
        const qreal span = track->width() * 0.3;
        // Waits for the fill to be partly in at the left edge. The 2 pixel margins leave out
        // moments when it is almost hidden or almost whole, where the colours would prove little.
        QTRY_VERIFY(fill->x() == 0 && fill->width() > 2 && fill->width() < span - 2);
        auto stops = gradientStops(fill);
        // While entering, only the right part of the fill is in view. With a quarter of it
        // visible, the left edge shows the colour at 1 - 0.25 = 0.75 of the way to kAccentStrong.
        // No events run between the wait and this read, so width and colours belong to the same
        // moment.
        QVERIFY(colourNear(stops[0], mix(kAccent, kAccentStrong, 1 - fill->width() / span)));
        QVERIFY(colourNear(stops[1], kAccentStrong));
        QTRY_VERIFY(std::abs(fill->x() + fill->width() - track->width()) < 0.01 &&
                    fill->width() > 2 && fill->width() < span - 2);
        stops = gradientStops(fill);
        QVERIFY(colourNear(stops[0], kAccent));
        // While leaving it is the other way round: the left part is in view, so a visible quarter
        // ends at 0.25 of the way and starts with plain kAccent.
        QVERIFY(colourNear(stops[1], mix(kAccent, kAccentStrong, fill->width() / span)));

        // Leaving the indeterminate phases stops the sweep at `progress`.
        f.launcher.status()->setProgress(0.25);
        // Progress is written first, so the right value is there when the sweep stops and the fill
        // can take its width at once.
        f.launcher.status()->setPhase(W::Phase::Downloading);
        QCOMPARE(fill->x(), 0.0);
        QCOMPARE(fill->width(), track->width() * 0.25);
        // The colours must return to the full range as well; a gradient still cut from the sweep
        // would show here.
        stops = gradientStops(fill);
        QVERIFY(colourNear(stops[0], kAccent));
        QVERIFY(colourNear(stops[1], kAccentStrong));
    }

    void longTextsStayInsideTheWindow() {
        WindowFixture f;
        QVERIFY(f.show());
        // Five characters 300 times, 1500 in all, with spaces where the text can wrap. The file
        // name below has none, so it cannot be wrapped at words.
        const QString longText = QString(QStringLiteral("word ")).repeated(300);
        f.launcher.status()->setPhase(W::Phase::Downloading);
        f.launcher.status()->setCurrentFile(QString(600, u'x'));
        f.launcher.status()->setSpeedText(QStringLiteral("4.2 MB/s  ·  ~40 s"));
        f.launcher.feeds()->setNews(
            {QVariantMap{{"title", longText}, {"date", "12/03"}, {"body", longText}}});
        QVERIFY(f.click("tab1"));
        // These items share the bottom of the window with the long texts, and must lie wholly
        // within its 760 by 475 area.
        for (const char* name : {"playButton", "secondaryButton", "speedLine"}) {
            auto* i = f.item(name);
            QVERIFY2(i, name);
            const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
            QVERIFY2(QRectF(0, 0, 760, 475).contains(r), name);
        }
        // Only the right edge is checked for the status line, as that is where a long file name
        // would push it out.
        auto* status = f.item("statusLine");
        QVERIFY(status->mapRectToScene(QRectF(0, 0, status->width(), status->height())).right() <
                760);
    }

    // A download line too long for its room shortens the file name, not the counts.
    void longFileNameGivesWay_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("counts");
        QTest::newRow("en") << ""
                            << "Downloading 2/3  (148.2 MB / 311.0 MB)  ·  ";
        QTest::newRow("fr") << "fr"
                            << "Téléchargement 2/3  (148.2 MB / 311.0 MB)  ·  ";
    }
    void longFileNameGivesWay() {
        QFETCH(QString, language);
        QFETCH(QString, counts);
        dunmarr::app::load_window_assets();
        WindowFixture f(language.toStdString());
        QVERIFY(f.show());
        f.launcher.status()->setPhase(W::Phase::Downloading);
        f.launcher.status()->setFileIndex(2);
        f.launcher.status()->setFileCount(3);
        f.launcher.status()->setDownloadedSize(QStringLiteral("148.2 MB"));
        f.launcher.status()->setTotalSize(QStringLiteral("311.0 MB"));
        f.launcher.status()->setSpeedText(QStringLiteral("4.2 MB/s  ·  ~40 s"));
        const QString name =
            QStringLiteral("patch-plPL-4-interface-and-sounds-of-the-frozen-north.MPQ");
        f.launcher.status()->setCurrentFile(name);
        f.settle();
        auto* line = f.item("statusLine");
        const QString shown = line->property("text").toString();
        // The shortening belongs to the displayed line; the window's own statusText keeps the full
        // name.
        QCOMPARE(f.get("statusText").toString(), counts + name);  // the window's status is whole
        QVERIFY2(shown.startsWith(counts + QStringLiteral("patch")), qPrintable(shown));
        // The counts contain no ellipsis, so one found here lies in the file name. The name loses
        // its middle and keeps its beginning and its extension.
        QVERIFY2(shown.endsWith(QStringLiteral(".MPQ")) && shown.contains(u'…'), qPrintable(shown));
        // The text has to fit after the shortening. If Qt's own eliding were still at work,
        // truncated would be true.
        QVERIFY(!line->property("truncated").toBool());

        // A name that fits is shown whole.
        f.launcher.status()->setCurrentFile(QStringLiteral("patch-plPL-4.MPQ"));
        f.settle();
        // The same window is used again, so a cut made for the earlier name must not stick to the
        // shorter one.
        QCOMPARE(line->property("text").toString(), counts + QStringLiteral("patch-plPL-4.MPQ"));
        QVERIFY(!line->property("truncated").toBool());
    }

    // Maps each preview name to what the window must show. Some names differ only in details not
    // compared here and so share their expectations, such as uninstall and uninstall-failed.
    void previewScreens_data() {
        QTest::addColumn<QString>("mock");
        QTest::addColumn<QString>("status");
        QTest::addColumn<W::Panel>("panel");
        QTest::addColumn<bool>("canPlay");
        QTest::addColumn<QString>("secondary");
        using P = W::Panel;
        const QString ready = QStringLiteral("Up to date — ready to play.");
        const QString downloading =
            QStringLiteral("Downloading 2/3  (148.2 MB / 311.0 MB)  ·  patch-plPL-4.MPQ");
        QTest::newRow("ready") << "ready" << ready << P::None << true << "";
        QTest::newRow("feeds") << "feeds" << ready << P::None << true << "";
        QTest::newRow("error") << "error"
                               << "Could not update. Check your connection and try again."
                               << P::None << false << "Retry";
        QTest::newRow("tools") << "tools" << ready << P::Tools << true << "";
        QTest::newRow("no-opener") << "no-opener" << ready << P::Tools << true << "";
        QTest::newRow("about") << "about" << ready << P::About << true << "";
        QTest::newRow("licenses") << "licenses" << ready << P::Licenses << true << "";
        QTest::newRow("clear-cache") << "clear-cache" << ready << P::ClearCache << true << "";
        QTest::newRow("uninstall") << "uninstall" << ready << P::Uninstall << true << "";
        QTest::newRow("uninstall-failed") << "uninstall-failed" << ready << P::Uninstall << true << "";
        QTest::newRow("uninstalled") << "uninstalled" << ready << P::Uninstall << true << "";
        QTest::newRow("paused") << "paused"
                                << "Paused — 148.2 MB of 311.0 MB downloaded." << P::None << false
                                << "Resume";
        QTest::newRow("next-patch") << "next-patch"
                                    << "Updated to 3.3.5a-12 — ready to play." << P::None << true
                                    << "";
        QTest::newRow("busy") << "busy"
                              << "The update server is busy — trying again in 40 s." << P::None
                              << false << "Pause";
        // Play stays on beside the error, because a launch error changes the sentence and not the
        // right to play.
        QTest::newRow("no-wine")
            << "no-wine"
            << "The game needs Wine. Install it from your distribution's packages and try again."
            << P::None << true << "";
        // The install panel comes up while the phase is still Starting, which is why the status is
        // unchanged and Play is off.
        QTest::newRow("install") << "install"
                                 << "Starting…" << P::Install << false << "";
        QTest::newRow("install-error") << "install-error"
                                       << "Starting…" << P::Install << false << "";
        // Names are matched by case: READY is not ready and falls back to the download screen, as
        // an empty name does.
        QTest::newRow("unknown") << "READY" << downloading << P::None << false << "Pause";
        QTest::newRow("empty") << "" << downloading << P::None << false << "Pause";
    }
    void previewScreens() {
        QFETCH(QString, mock);
        QFETCH(QString, status);
        QFETCH(W::Panel, panel);
        QFETCH(bool, canPlay);
        QFETCH(QString, secondary);
        WindowFixture f;
        QVERIFY(f.window);
        // Filled in before the preview runs, so the preview is applied on top of these values.
        dunmarr::app::set_constant_data(f.launcher, "/games/DunMarr");
        dunmarr::app::run_preview(f.launcher, *f.window, mock);
        QCOMPARE(f.get("statusText").toString(), status);
        QCOMPARE(f.panel(), panel);
        QCOMPARE(f.get("canPlay").toBool(), canPlay);
        // The label is read only when the button exists; a missing one counts as an empty label,
        // which is how the table writes it.
        QCOMPARE(f.has("secondaryButton") ? f.item("secondaryButton")->property("label").toString()
                                          : QString(),
                 secondary);
        // Only the feeds screen shows the feeds, with a sample of each.
        QCOMPARE(f.launcher.feeds()->onlineCount(), mock == u"feeds" ? 137 : -1);
        QCOMPARE(f.launcher.feeds()->news().size(), mock == u"feeds" ? 1 : 0);
    }

    // In previewScreens the two install previews look alike. This test covers what sets the
    // failing one apart: the path in the field, the error line and the blocked button.
    void previewInstallError() {
        WindowFixture f;
        QVERIFY(f.window);
        dunmarr::app::run_preview(f.launcher, *f.window, QStringLiteral("install-error"));
        QCOMPARE(f.text("pathField"), QStringLiteral("C:\\Program Files\\Velmora"));
        QCOMPARE(f.text("installErrorLine"),
                 QStringLiteral("No permission to write to this folder. Choose another one."));
        QCOMPARE(f.item("installButton")->isEnabled(), false);
    }
};

// The moc output included below provides the meta-object of the class above. Qt Test finds the
// slots through it, and the program would not link without it.
QTEST_MAIN(WindowScreensTest)
#include "window_screens_test.moc"
