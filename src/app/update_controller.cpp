#include "app/update_controller.h"

namespace dunmarr::app {

void UpdateController::pause() {
    std::lock_guard lock(pause_mutex);
    pause_signal->notify();
}

void start_update_run(const std::shared_ptr<UpdateController>& controller, ui::LauncherWindow& window,
                      bool full_check) {
    if (controller->run_active.exchange(true)) return;

    using ui::LauncherWindow;
    window.setPhase(LauncherWindow::Phase::Starting);
    window.setLaunchError(LauncherWindow::LaunchFailure::None);
    window.setCacheResult(LauncherWindow::CacheResult::None);
    window.setProgress(0.0);
    window.setSpeedText({});

    auto pause = std::make_shared<PauseSignal>();
    {
        std::lock_guard lock(controller->pause_mutex);
        controller->pause_signal = pause;
    }
    UpdateRunRequest request{&window, controller, std::move(pause), full_check};
    controller->runtime.spawn([request = std::move(request)](std::stop_token stop) {
        request.controller->run(request, stop);
    });
}

}  // namespace dunmarr::app
