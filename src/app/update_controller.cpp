#include "app/update_controller.h"

#include "app/update_status.h"

namespace dunmarr::app {

// Notifying under the lock keeps a renewal from replacing the signal halfway through.
void UpdateController::pause() {
    std::lock_guard lock(pause_mutex_);
    pause_signal_->notify();
}

std::shared_ptr<PauseSignal> UpdateController::renew_pause_signal() {
    auto fresh = std::make_shared<PauseSignal>();
    std::lock_guard lock(pause_mutex_);
    // The run before is over; what it still fetches ahead stops, so that the
    // new run alone works on the game folder.
    pause_signal_->notify();
    pause_signal_ = fresh;
    return fresh;
}

void start_update_run(const std::shared_ptr<UpdateController>& controller, ui::LauncherWindow& window,
                      bool full_check) {
    if (controller->run_active.exchange(true)) return;
    show_run_started(*window.status());
    UpdateRunRequest request{StatusNotifier(window.status()), controller,
                             controller->renew_pause_signal(), full_check};
    const bool spawned = controller->runtime.spawn([request](std::stop_token stop) {
        request.controller->run(request, stop);
    });
    if (!spawned) {  // shown as a failed run, which Retry starts again
        controller->run_active.store(false);
        show_result(*window.status(), UpdateError::Io{controller->config.game_dir,
                                            std::make_error_code(std::errc::resource_unavailable_try_again)});
    }
}

}  // namespace dunmarr::app
