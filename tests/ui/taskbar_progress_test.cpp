// What the taskbar button shows for each status of the update (Windows draws
// it; here the platform shows nothing, so the rule is tested on its own).
#include <QtTest>

#include "app/taskbar_progress.h"
#include "ui/launcher_window.h"

using W = dunmarr::ui::LauncherWindow;
using dunmarr::platform::TaskbarState;
// The test table stores its values through Qt's meta-type system, so both enums must be declared
// here before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(W::Phase)
Q_DECLARE_METATYPE(TaskbarState)

class TaskbarProgressTest : public QObject {
    Q_OBJECT

  private slots:
    void barForEachPhase_data() {
        QTest::addColumn<W::Phase>("phase");
        QTest::addColumn<TaskbarState>("state");
        QTest::addColumn<double>("fraction");
        QTest::newRow("starting") << W::Phase::Starting << TaskbarState::None << 0.0;
        QTest::newRow("updating the launcher")
            << W::Phase::UpdatingLauncher << TaskbarState::Normal << 0.25;
        QTest::newRow("checking for updates")
            << W::Phase::CheckingUpdates << TaskbarState::None << 0.0;
        QTest::newRow("checking files") << W::Phase::CheckingFiles << TaskbarState::Normal << 0.25;
        QTest::newRow("downloading") << W::Phase::Downloading << TaskbarState::Normal << 0.25;
        QTest::newRow("paused") << W::Phase::Paused << TaskbarState::Paused << 0.25;
        // Failed is the one row whose fraction is neither 0.0 nor the progress that was set: 0.25
        // goes in and 1.0 must come out.
        QTest::newRow("failed: a full bar") << W::Phase::Failed << TaskbarState::Error << 1.0;
        QTest::newRow("up to date") << W::Phase::UpToDate << TaskbarState::None << 0.0;
        QTest::newRow("updated") << W::Phase::Updated << TaskbarState::None << 0.0;
    }
    void barForEachPhase() {
        QFETCH(W::Phase, phase);
        QFETCH(TaskbarState, state);
        QFETCH(double, fraction);
        W w;
        // The same progress is set for each row, so a row expecting 0.0 shows that its phase hides
        // a progress that is really there. At 0.0 those rows would pass even if the progress were
        // simply copied.
        w.status()->setProgress(0.25);
        w.status()->setPhase(phase);
        const auto shown = dunmarr::app::taskbar_shown(*w.status());
        QCOMPARE(shown.state, state);
        // Qt compares doubles with a small tolerance, and 0.25 is exact in binary anyway.
        QCOMPARE(shown.fraction, fraction);
    }
};

QTEST_MAIN(TaskbarProgressTest)
#include "taskbar_progress_test.moc"
