#include <signal.h>
#include <QtTest>

#include "support/capture_stderr.h"
#include "app/game_launch.h"
#include "ui/launcher_window.h"
#include "support/stand_in_wine.h"

using namespace dunmarr;
using namespace dunmarr::app;
using namespace std::chrono_literals;
using W = dunmarr::ui::LauncherWindow;

namespace {
std::string text(const std::filesystem::path& p) {
    return read_bytes(p);
}

// Ends a game that outlives its test. The scripts write $$ and then exec sleep, which keeps the
// process number, so the signal reaches the sleep itself and not a parent shell.
void kill_game(const TempDir& game) {
    // The script may not have written its number yet. On a timeout QVERIFY leaves this helper, so
    // std::stoi does not get an empty text.
    QVERIFY(QTest::qWaitFor([&] { return !text(game / "pid").empty(); }, 2000));
    ::kill(std::stoi(text(game / "pid")), SIGKILL);
}

// A stand-in wine first on PATH, an empty game folder, a window and what
// goes to standard error.
struct Launch {
    // The tests unpack these members by position as [wine, game, w, err], so a change of order
    // here has to be made there too. They are destroyed in reverse, the capture first.
    StandInWine wine;
    TempDir game;
    dunmarr::ui::StatusRegion w;
    CaptureStderr err;
};
}  // namespace

class GameLaunchTest : public QObject {
    Q_OBJECT

  private slots:
    void missingGameIsReportedAndNothingStarts() {
        Launch f;
        auto& [wine, game, w, err] = f;
        // Left over from an earlier action; a launch clears it even when the launch itself fails.
        w.setCacheResult(W::CacheResult::Cleared);
        launch_game(w, game.path());
        // No event loop runs between the call and the checks: a missing file is reported before
        // launch_game returns.
        QCOMPARE(w.launchError(), W::LaunchFailure::ExeMissing);
        QCOMPARE(w.launching(), false);
        QCOMPARE(w.cacheResult(), W::CacheResult::None);
        QCOMPARE(err.text(), (game / "Wow.exe").string() + " not found\n");
        QVERIFY(!std::filesystem::exists(game / "wine-args"));
    }

    void missingWine() {
        Launch f;
        auto& [wine, game, w, err] = f;
        NoWine no_wine;
        // With no Wow.exe the launch would end in ExeMissing before the question of Wine came up.
        game.write("Wow.exe", "exit 0\n");
        launch_game(w, game.path());
        QCOMPARE(w.launchError(), W::LaunchFailure::WineMissing);
        QCOMPARE(w.launching(), false);
        QCOMPARE(err.text(), std::string("wine is not installed\n"));
    }

    void gameThatQuitsAtOnce() {
        Launch f;
        auto& [wine, game, w, err] = f;
        game.write("Wow.exe", "exit 0\n");
        w.setLaunchError(W::LaunchFailure::StartFailed);
        bool started = false;
        QElapsedTimer clock;
        clock.start();
        launch_game(w, game.path(), {{}, [&] { started = true; }});
        // Still true even if the process is already gone, since its end is noticed only once the
        // event loop runs.
        QCOMPARE(w.launching(), true);
        QCOMPARE(w.launchError(), W::LaunchFailure::None);  // the earlier message disappears
        QVERIFY(QTest::qWaitFor([&] { return !w.launching(); }, 2000));
        QVERIFY(clock.elapsed() < 1000);
        // Exit code 0 is no excuse: quitting during the watch counts as a failure, and the
        // callback is not called.
        QCOMPARE(w.launchError(), W::LaunchFailure::ExitedEarly);
        QCOMPARE(err.text(), std::string("the game quit right after starting (exit code: 0)\n"));
        QVERIFY(!started);
        QCOMPARE(text(game / "wine-args"), std::string("1\nWow.exe\n"));
    }

    void gameStillRunningEndsTheLauncher() {
        Launch f;
        auto& [wine, game, w, err] = f;
        game.write("Wow.exe", "echo $$ > pid\nexec sleep 30\n");
        int started = 0;
        launch_game(w, game.path(), {{300ms, 100ms}, [&] { ++started; }});
        QVERIFY(QTest::qWaitFor([&] { return started == 1; }, 2000));
        // Success leaves launching set and reports no error; the callback alone tells that the
        // game is running.
        QCOMPARE(w.launching(), true);
        QCOMPARE(w.launchError(), W::LaunchFailure::None);
        kill_game(game);
    }

    // A game that quits at once is logged with what Wine wrote on standard error.
    void gameThatQuitsIsLoggedWithItsErrorOutput() {
        Launch f;
        auto& [wine, game, w, err] = f;
        game.write("Wow.exe",
                   "echo 'err:module:import_dll Library d3d9.dll not found' >&2\nexit 5\n");
        launch_game(w, game.path(), {{}, [] {}});
        QVERIFY(QTest::qWaitFor([&] { return !w.launching(); }, 2000));
        QCOMPARE(w.launchError(), W::LaunchFailure::ExitedEarly);
        // The launcher's own message comes first, then the game's line with "wine: " put in front.
        QCOMPARE(err.text(),
                 std::string("the game quit right after starting (exit code: 5)\n"
                             "wine: err:module:import_dll Library d3d9.dll not found\n"));
    }

    // The first Play on a new Wine prefix: Wine sets it up, the status says
    // so and Play is off, and only then does the game start and get watched.
    void newWinePrefixIsSetUpBeforeTheGame() {
        Launch f;
        auto& [wine, game, w, err] = f;
        // The half second keeps the setup running while the first checks look at it. system.reg is
        // written last and is the file the game script tests for.
        wine.new_prefix("sleep 0.5\nmkdir -p \"$WINEPREFIX\"\n: > \"$WINEPREFIX/system.reg\"\n");
        // The game runs only in a prefix that is set up.
        game.write("Wow.exe",
                   "[ -f \"$WINEPREFIX/system.reg\" ] || exit 9\necho $$ > pid\nexec sleep 30\n");
        int started = 0;
        launch_game(w, game.path(), {{300ms, 100ms}, [&] { ++started; }});
        QCOMPARE(w.launching(), true);
        QCOMPARE(w.preparingWine(), true);
        QVERIFY(!std::filesystem::exists(game / "wine-args"));
        QVERIFY(QTest::qWaitFor([&] { return !w.preparingWine(); }, 5000));
        // launching must not drop between the setup and the game, or Play would come back on for a
        // moment.
        QCOMPARE(w.launching(), true);  // now the game's watch
        QVERIFY(QTest::qWaitFor([&] { return started == 1; }, 5000));
        QCOMPARE(w.launchError(), W::LaunchFailure::None);
        QCOMPARE(text(game / "wine-args"), std::string("1\nWow.exe\n"));
        // A setup that works leaves nothing in the log.
        QCOMPARE(err.text(), std::string());
        kill_game(game);
    }

    // A setup that fails or takes too long is logged, and the game starts all the same.
    void prefixSetupThatFailsIsLogged_data() {
        QTest::addColumn<QString>("wineboot");
        QTest::addColumn<QString>("line");
        // The doubled "wine: wine:" is right: the launcher adds the first, the script's text
        // brings the second.
        QTest::newRow("fails") << "echo 'wine: could not create the prefix' >&2\nexit 3\n"
                               << "wine prefix: the setup failed (exit code: 3)\n"
                                  "wine: wine: could not create the prefix\n";
        // Three seconds are well past the 500 ms that the test allows for the setup.
        QTest::newRow("takes too long")
            << "exec sleep 3\n"
            << "wine prefix: still being set up; the game starts all the same\n";
    }
    void prefixSetupThatFailsIsLogged() {
        QFETCH(QString, wineboot);
        QFETCH(QString, line);
        Launch f;
        auto& [wine, game, w, err] = f;
        wine.new_prefix(wineboot.toStdString());
        game.write("Wow.exe", "exit 0\n");
        WatchTiming timing;
        timing.prefix_setup = 500ms;
        launch_game(w, game.path(), {timing, [] {}});
        // launchError stays None during the setup, whatever its outcome, so a change means the
        // game itself ran and quit.
        QVERIFY(QTest::qWaitFor([&] { return w.launchError() != W::LaunchFailure::None; }, 5000));
        QCOMPARE(w.launchError(), W::LaunchFailure::ExitedEarly);  // the game did start
        QCOMPARE(err.text(),
                 line.toStdString() + "the game quit right after starting (exit code: 0)\n");
    }

    // Wine's setup may write more than a pipe holds: it is read as it runs,
    // so the setup does not wait on it until the time allowed is over.
    void prefixSetupThatWritesMuchIsNotHeldUp() {
        Launch f;
        auto& [wine, game, w, err] = f;
        // 20000 lines of 22 to 26 bytes make about 509 kB, while a Linux pipe holds 64 KiB by
        // default. Unread, the script would block on its write.
        wine.new_prefix(
            "i=0; while [ $i -lt 20000 ]; do echo \"fixme:wineboot line $i\" >&2; i=$((i+1)); "
            "done\n"
            "mkdir -p \"$WINEPREFIX\"\n: > \"$WINEPREFIX/system.reg\"\n");
        game.write("Wow.exe", "exit 0\n");
        WatchTiming timing;
        // A blocked setup would use up these 20 s and add the "still being set up" line. The wait
        // below is longer, so that shows as a wrong text and not as a timeout.
        timing.prefix_setup = 20s;
        launch_game(w, game.path(), {timing, [] {}});
        QVERIFY(QTest::qWaitFor([&] { return w.launchError() != W::LaunchFailure::None; }, 30000));
        QCOMPARE(err.text(), std::string("the game quit right after starting (exit code: 0)\n"));
    }

    void resultAfterTheWindowIsGoneIsDropped() {
        StandInWine wine;
        TempDir game;
        game.write("Wow.exe", "exit 3\n");
        CaptureStderr err;
        // On the heap and not in a Launch, so that it can be destroyed in the middle of the test.
        auto* w = new dunmarr::ui::StatusRegion;
        bool started = false;
        launch_game(*w, game.path(), {{300ms, 100ms}, [&] { started = true; }});
        // The event loop has not run since the launch, so the result is bound to arrive after the
        // window has gone.
        delete w;
        QTest::qWait(500);
        QVERIFY(!started);
        QCOMPARE(err.text(), std::string());
    }
};

QTEST_GUILESS_MAIN(GameLaunchTest)
#include "game_launch_test.moc"
