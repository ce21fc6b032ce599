/*
 * Runs the actions behind the window's buttons (clearing the cache, opening links, folders and the
 * log, browsing for an install folder) and checks both what the window is told and the exact lines
 * on stderr. Opening is tested through PATH, which points either at a scripted xdg-open or at an
 * empty folder, so no real program is started for a link. The folder picker is passed in as a
 * function, so no dialog appears. Work that finishes later is awaited with a Qt event loop
 * running, since the result arrives in the window's status.
 */
#include <QtTest>

#include "support/capture_stderr.h"
#include "ui/launcher_window.h"
#include "app/runtime.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "app/tool_actions.h"

using namespace dunmarr::app;
using W = dunmarr::ui::LauncherWindow;
namespace fs = std::filesystem;

namespace {
// fromStdString reads the bytes as UTF-8.
QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// A stand-in `xdg-open` first on PATH that records that it ran.
struct StandInOpener {
    TempDir bin;
    // Must stay below bin: members are initialised in the order they are declared, and this one
    // uses bin's path. The folder comes first in PATH so that the script wins over an installed
    // xdg-open.
    ScopedEnv path{"PATH", bin.path().string() + ":/usr/bin:/bin"};
    // The script writes its first argument to a file named after itself, so "$0.ran" becomes
    // xdg-open.ran in the same folder, which is where ran() looks.
    StandInOpener() { bin.write("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.ran\"\n", true); }
    // The shell creates the file before printf fills it, so this tells that the opener was
    // started, not that the address is already written.
    bool ran() const { return fs::exists(bin / "xdg-open.ran"); }
};

// Clear cache as the window's button runs it; returns once the result is shown.
void clear_and_wait(W& w, const fs::path& game_dir) {
    Runtime runtime;
    auto busy = std::make_shared<bool>(false);
    // The wait below ends at any value other than None. A Cleared left by an earlier call would
    // end it at once, before this clearing had finished.
    w.status()->setCacheResult(W::CacheResult::None);
    clear_game_cache(runtime, w, game_dir, busy);
    clear_game_cache(runtime, w, game_dir, busy);  // ignored while the first runs
    // A failed QVERIFY leaves only this helper, not the test that called it; the caller goes on to
    // its own comparisons.
    QVERIFY(QTest::qWaitFor([&] { return w.status()->cacheResult() != W::CacheResult::None; }, 5000));
    // The flag must already be down when the result is shown, or a player who clicks again at that
    // moment would be ignored.
    QVERIFY(!*busy);
}
}  // namespace

class ToolActionsTest : public QObject {
    Q_OBJECT

  private slots:
    void clearCacheOfTheGameFolder() {
        TempDir game;
        W w;
        CaptureStderr err;

        // A missing folder counts as cleared, not as a failure: there is nothing left to remove
        // either way.
        clear_and_wait(w, game.path());  // no cache folder yet
        QCOMPARE(w.status()->cacheResult(), W::CacheResult::Cleared);

        w.status()->setCacheResult(W::CacheResult::None);
        // The file lies two folders deep, so the removal has to take the whole tree; Wow.exe
        // beside it shows that it goes no further than Cache.
        game.write("Cache/WDB/itemcache.wdb", "x");
        game.write("Wow.exe", "x");
        clear_and_wait(w, game.path());
        QCOMPARE(w.status()->cacheResult(), W::CacheResult::Cleared);
        QVERIFY(!fs::exists(game / "Cache"));
        QVERIFY(fs::exists(game / "Wow.exe"));
        QCOMPARE(err.text(), std::string());
    }

    void cacheThatCannotBeRemoved() {
        TempDir game;
        // A plain file named Cache makes the clearing fail the same way for every user, root
        // included, which a folder without write permission would not.
        game.write("Cache", "a file where the folder should be");
        W w;
        CaptureStderr err;
        clear_and_wait(w, game.path());
        QCOMPARE(w.status()->cacheResult(), W::CacheResult::Failed);
        QCOMPARE(err.text(), "clear cache: " + (game / "Cache").string() + ": Not a directory\n");
    }

    void emptyAddressStartsNothing() {
        StandInOpener opener;
        W w;
        CaptureStderr err;
        open_link(*w.feeds(), QString());
        // That something does not happen cannot be waited for, so the test allows a fixed 200 ms
        // in which a wrongly started opener would leave its mark.
        QTest::qWait(200);
        QVERIFY(!opener.ran());
        QCOMPARE(err.text(), std::string());

        open_link(*w.feeds(), QStringLiteral("https://discord.gg/dunmarr"));
        QVERIFY(QTest::qWaitFor([&] { return opener.ran(); }, 2000));
        QCOMPARE(err.text(), std::string());
        QCOMPARE(w.feeds()->openFailure(), W::OpenFailure::None);
    }

    // Without xdg-open nothing opens: the window says so where the player
    // asked, and each line blames the missing opener, not what was to open
    // (the log file is there). Once an opener is installed, it all opens and
    // the window's word goes.
    void missingOpenerIsSaidInTheWindow() {
        TempDir empty;
        TempDir logs;
        const fs::path log = logs.write("launcher.log", "a line\n");
        W w;
        {
            // The empty folder is the whole of PATH, so the search for xdg-open cannot succeed
            // even on a machine that has it.
            ScopedEnv path("PATH", empty.path().string());
            CaptureStderr err;
            open_link(*w.feeds(), QStringLiteral("https://example.org/a b"));
            QCOMPARE(w.feeds()->openFailure(), W::OpenFailure::NoOpener);
            // A link's failure is kept in the feeds region; the window's own field, used for the
            // folder and the log, stays untouched.
            QCOMPARE(w.openFailure(), W::OpenFailure::None);
            open_game_folder(w, ".");
            QCOMPARE(w.openFailure(), W::OpenFailure::NoOpener);
            // Reset by hand, so that the NoOpener checked next must come from open_log and not
            // from the folder before it.
            w.setOpenFailure(W::OpenFailure::None);
            open_log(w, log);
            QCOMPARE(w.openFailure(), W::OpenFailure::NoOpener);
            QCOMPARE(err.text(),
                     "could not open https://example.org/a b: xdg-open is not installed\n"
                     "could not open .: xdg-open is not installed\n"
                     "could not open " +
                         log.string() + ": xdg-open is not installed\n");
        }
        StandInOpener opener;
        CaptureStderr err;
        // The window still holds NoOpener from the block above, so None afterwards shows that a
        // successful opening clears it.
        open_log(w, log);
        QCOMPARE(w.openFailure(), W::OpenFailure::None);
        open_link(*w.feeds(), QStringLiteral("https://discord.gg/dunmarr"));
        QCOMPARE(w.feeds()->openFailure(), W::OpenFailure::None);
        QCOMPARE(err.text(), std::string());
    }

    // What the opener refuses itself is the target's failure, with its reason.
    void logThatIsNotThereFailsOnItsOwn() {
        StandInOpener opener;
        TempDir logs;
        W w;
        CaptureStderr err;
        open_log(w, logs / "launcher.log");
        QCOMPARE(w.openFailure(), W::OpenFailure::Failed);
        QCOMPARE(err.text(), "could not open " + (logs / "launcher.log").string() +
                                 ": No such file or directory\n");
        QTest::qWait(200);
        // The missing file is noticed before any program is started, so the opener has left no
        // mark.
        QVERIFY(!opener.ran());
    }

    void browseStartsInTheNearestExistingFolder() {
        TempDir root;
        fs::create_directories(root / "Games");
        W w;
        // Neither DunMarr nor deeper exists, so the search for a start folder climbs two levels,
        // to Games.
        w.install()->setInstallPath(q(root / "Games/DunMarr/deeper"));
        QString start;
        // The picker gets the folder to start in and returns the chosen one, or nullopt when
        // cancelled.
        browse_for_folder(*w.install(), [&](const QString& s) -> std::optional<QString> {
            start = s;
            return QStringLiteral("/home/ada/Games/DunMarr");
        });
        QCOMPARE(start, q(root / "Games"));
        QCOMPARE(w.install()->installPath(), QStringLiteral("/home/ada/Games/DunMarr"));
        QCOMPARE(w.install()->installError(), W::InstallError::None);

        browse_for_folder(
            *w.install(), [](const QString&) -> std::optional<QString> { return QStringLiteral("relative"); });
        QCOMPARE(w.install()->installError(),
                 W::InstallError::NotAbsolute);  // checked like an edit of the field

        // start still holds the Games path from the first call, so the empty string found below
        // proves that the picker was called again and given no folder.
        w.install()->setInstallPath(QString());
        browse_for_folder(*w.install(), [&](const QString& s) -> std::optional<QString> {
            start = s;
            return QStringLiteral("/srv/games");
        });
        QCOMPARE(start, QString());  // no start folder
        QCOMPARE(w.install()->installPath(), QStringLiteral("/srv/games"));
    }

    void browseCancelledChangesNothing() {
        W w;
        w.install()->setInstallPath(QStringLiteral("not absolute"));
        // Set by hand so that a cancel which clears the error, or replaces the path, would be
        // noticed.
        w.install()->setInstallError(W::InstallError::NotAbsolute);
        browse_for_folder(*w.install(), [](const QString&) -> std::optional<QString> { return std::nullopt; });
        QCOMPARE(w.install()->installPath(), QStringLiteral("not absolute"));
        QCOMPARE(w.install()->installError(), W::InstallError::NotAbsolute);
    }
};

// Needs no display: it creates a core application only, which still gives the waits above their
// event loop.
QTEST_GUILESS_MAIN(ToolActionsTest)
#include "tool_actions_test.moc"
