/*
 * Mirrors the status line on the taskbar button. taskbar_shown maps a phase to a state and a
 * fraction, and follow_on_taskbar applies that mapping once at the start and again on each phase
 * or progress signal, passing on only what differs from the last values shown.
 */
#include "app/taskbar_progress.h"

#include <cmath>
#include <memory>

#include "ui/launcher_window.h"

namespace dunmarr::app {

TaskbarShown taskbar_shown(const ui::StatusRegion& status) {
    using Phase = ui::LauncherWindow::Phase;
    using platform::TaskbarState;
    switch (status.phase()) {
        case Phase::UpdatingLauncher:
        case Phase::CheckingFiles:
        case Phase::Downloading:
            return {TaskbarState::Normal, status.progress()};
        case Phase::Paused:
            return {TaskbarState::Paused, status.progress()};
        case Phase::Failed:
            // A full bar whatever the progress was, so a run that failed at 0 is still visible.
            return {TaskbarState::Error, 1.0};
        case Phase::Starting:
        case Phase::CheckingUpdates:
        case Phase::UpToDate:
        case Phase::Updated:
            return {};
    }
    return {};
}

void follow_on_taskbar(ui::StatusRegion& status, QWindow& window) {
    // Owned by the connections' context object, which goes with the window.
    auto* context = new QObject(&window);
    auto taskbar = std::make_shared<platform::TaskbarProgress>(window.winId());
    const auto update = [&status, taskbar, last = std::make_shared<TaskbarShown>()] {
        // A progress of 0.1234 becomes 123.4, then 123, then 0.123; a following 0.1231 gives 0.123
        // as well and is dropped below. `last` is a shared pointer because each connection holds
        // its own copy of this lambda.
        TaskbarShown now = taskbar_shown(status);
        // In the bar's thousandths: progress comes far more often than the bar moves.
        now.fraction = std::round(now.fraction * 1000) / 1000;
        if (now == *last) return;
        *last = now;
        taskbar->show(now.state, now.fraction);
    };
    QObject::connect(&status, &ui::StatusRegion::phaseChanged, context, update);
    QObject::connect(&status, &ui::StatusRegion::progressChanged, context, update);
    update();
}

}  // namespace dunmarr::app
