#include <signal.h>
#include <QtTest>

#include "support/capture_stderr.h"
#include "app/game_launch.h"
#include "ui/launcher_window.h"
#include "support/stand_in_wine.h"

using namespace dunmarr::app;
using namespace std::chrono_literals;
using W = dunmarr::ui::LauncherWindow;

namespace {
std::string text(const std::filesystem::path& p) {
    return read_bytes(p);
}

void kill_game(const TempDir& game) {
    QVERIFY(QTest::qWaitFor([&] { return !text(game / "pid").empty(); }, 2000));
    ::kill(std::stoi(text(game / "pid")), SIGKILL);
}

// A stand-in wine first on PATH, an empty game folder, a window and what
// goes to standard error.
struct Launch {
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
        w.setCacheResult(W::CacheResult::Cleared);
        launch_game(w, game.path());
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
        QCOMPARE(w.launching(), true);
        QCOMPARE(w.launchError(), W::LaunchFailure::None);  // the earlier message disappears
        QVERIFY(QTest::qWaitFor([&] { return !w.launching(); }, 2000));
        QVERIFY(clock.elapsed() < 1000);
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
        QCOMPARE(w.launching(), true);
        QCOMPARE(w.launchError(), W::LaunchFailure::None);
        kill_game(game);
    }

    void resultAfterTheWindowIsGoneIsDropped() {
        StandInWine wine;
        TempDir game;
        game.write("Wow.exe", "exit 3\n");
        CaptureStderr err;
        auto* w = new dunmarr::ui::StatusRegion;
        bool started = false;
        launch_game(*w, game.path(), {{300ms, 100ms}, [&] { started = true; }});
        delete w;
        QTest::qWait(500);
        QVERIFY(!started);
        QCOMPARE(err.text(), std::string());
    }
};

QTEST_GUILESS_MAIN(GameLaunchTest)
#include "game_launch_test.moc"
