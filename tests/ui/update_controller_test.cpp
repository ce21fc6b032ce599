#include <QtTest>

#include <atomic>
#include <latch>
#include <semaphore>

#include "ui/launcher_window.h"
#include "app/runtime.h"
#include "app/update_controller.h"
#include "core/p2p/torrent.h"

using namespace dunmarr::app;
using W = dunmarr::ui::LauncherWindow;

namespace {
// A run that records its request and holds until released.
struct FakeRun {
    std::atomic<int> started{0};
    // Each finish() must pair with one started run: the semaphore holds at most one permit, and
    // the run ignores its stop token, so without a release it would block for good.
    std::binary_semaphore release{0};
    std::shared_ptr<dunmarr::PauseSignal> last_pause;
    bool last_full_check = false;
    std::mutex mutex;

    UpdateRunFn fn() {
        return [this](const UpdateRunRequest& r, std::stop_token) {
            {
                std::lock_guard lock(mutex);
                last_pause = r.pause;
                last_full_check = r.full_check;
            }
            // Raised after the fields are stored, so a test that has seen the new count also sees
            // this run's values.
            ++started;
            release.acquire();
            r.notify.update_abandoned(r.controller);
        };
    }
    void finish() {
        release.release();
    }
};

bool wait_for(const std::function<bool()>& done) {
    // qWaitFor handles events between checks, so work queued to the test's thread still arrives
    // during the wait.
    return QTest::qWaitFor(done, 5000);
}
}  // namespace

class UpdateControllerTest : public QObject {
    Q_OBJECT

private slots:
    void twoRequestsInARowStartOneRun() {
        FakeRun fake;
        W window;  // before the runtime, as in the launcher: runs end before the window goes
        Runtime runtime;
        auto controller = std::make_shared<UpdateController>(runtime, fake.fn());
        window.status()->setPhase(W::Phase::UpToDate);
        window.status()->setCacheResult(W::CacheResult::Cleared);
        window.status()->setLaunchError(W::LaunchFailure::ExitedEarly);
        window.status()->setSpeedText(QStringLiteral("1 MB/s"));
        window.status()->setProgress(0.7);

        start_update_run(controller, window, false);
        QCOMPARE(window.status()->phase(), W::Phase::Starting);
        QCOMPARE(window.status()->cacheResult(), W::CacheResult::None);
        QCOMPARE(window.status()->launchError(), W::LaunchFailure::None);
        QCOMPARE(window.status()->speedText(), QString());
        QCOMPARE(window.status()->progress(), 0.0);

        window.status()->setPhase(W::Phase::Downloading);
        start_update_run(controller, window, true);  // Check files during a run: nothing happens
        QVERIFY(wait_for([&] { return fake.started == 1; }));
        QCOMPARE(window.status()->phase(), W::Phase::Downloading);
        QCOMPARE(fake.last_full_check, false);

        fake.finish();
        QVERIFY(wait_for([&] { return !controller->run_active; }));
        start_update_run(controller, window, true);  // after the run: a full check starts
        QVERIFY(wait_for([&] { return fake.started == 2; }));
        QCOMPARE(window.status()->phase(), W::Phase::Starting);
        QCOMPARE(fake.last_full_check, true);
        fake.finish();
    }

    void pauseWithoutARunDoesNotPauseTheNextRun() {
        FakeRun fake;
        W window;  // before the runtime, as in the launcher: runs end before the window goes
        Runtime runtime;
        auto controller = std::make_shared<UpdateController>(runtime, fake.fn());

        controller->pause();  // nothing runs yet
        start_update_run(controller, window, false);
        QVERIFY(wait_for([&] { return fake.started == 1; }));
        {
            std::lock_guard lock(fake.mutex);
            QVERIFY(!fake.last_pause->notified());
        }
        controller->pause();  // during the run: its signal is notified
        {
            std::lock_guard lock(fake.mutex);
            QVERIFY(fake.last_pause->notified());
        }
        fake.finish();
    }

    // What a run still does once its result is shown (fetching the coming
    // release ahead) stops when the next run starts: its signal is notified.
    void nextRunStopsWhatTheRunBeforeStillDoes() {
        FakeRun fake;
        W window;
        Runtime runtime;
        auto controller = std::make_shared<UpdateController>(runtime, fake.fn());
        window.status()->setNextVersion(QStringLiteral("2.1"));
        start_update_run(controller, window, false);
        QCOMPARE(window.status()->nextVersion(), QString());
        QVERIFY(wait_for([&] { return fake.started == 1; }));
        std::shared_ptr<dunmarr::PauseSignal> first;
        {
            std::lock_guard lock(fake.mutex);
            first = fake.last_pause;
        }
        fake.finish();
        QVERIFY(wait_for([&] { return !controller->run_active; }));
        QVERIFY(!first->notified());
        start_update_run(controller, window, true);
        QVERIFY(first->notified());
        QVERIFY(wait_for([&] { return fake.started == 2; }));
        {
            std::lock_guard lock(fake.mutex);
            QVERIFY(!fake.last_pause->notified());
        }
        fake.finish();
    }

    // A launcher that shares downloads holds one peer session beside its
    // client, listening before the first run asks for it; one that does not
    // starts none.
    void runtimeHoldsThePeerSessionWhenSharing() {
        const Runtime sharing(dunmarr::HttpClientOptions{}, true);
        QCOMPARE(sharing.peers() != nullptr, dunmarr::peers_supported());
        if (sharing.peers()) QVERIFY(!sharing.peers()->listening().empty());
        const Runtime alone(dunmarr::HttpClientOptions{}, false);
        QVERIFY(alone.peers() == nullptr);
    }

    void runtimeStopsItsTasksWhenDestroyed() {
        std::atomic<bool> stopped{false};
        {
            Runtime runtime;
            std::latch running(1);
            runtime.spawn([&](std::stop_token stop) {
                running.count_down();
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                // The predicate is constantly false, so a stop request is what ends the wait.
                cv.wait(lock, stop, [] { return false; });
                stopped = stop.stop_requested();
            });
            running.wait();
        }
        QVERIFY(stopped);
    }
};

QTEST_GUILESS_MAIN(UpdateControllerTest)
#include "update_controller_test.moc"
