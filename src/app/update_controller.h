// The state shared by the callbacks that start and pause update runs, and the
// one way a run starts.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/launcher_config.h"
#include "core/update/pause_signal.h"
#include "ui/launcher_window.h"
#include "app/runtime.h"

namespace dunmarr::app {

struct UpdateController;

// What a run receives. The run clears `controller.run_active` on the
// user-interface thread, in the closure that shows its result.
struct UpdateRunRequest {
    ui::LauncherWindow* window;  // only touched through post_to
    std::shared_ptr<UpdateController> controller;
    std::shared_ptr<PauseSignal> pause;
    bool full_check;
};

using UpdateRunFn = std::function<void(const UpdateRunRequest&, std::stop_token)>;

struct UpdateController {
    Runtime& runtime;
    UpdateRunFn run;  // the update run's body
    LauncherConfig config;
    std::atomic<bool> run_active{false};
    std::mutex pause_mutex;
    std::shared_ptr<PauseSignal> pause_signal =
        std::make_shared<PauseSignal>();  // guarded by pause_mutex
    std::atomic<bool> self_update_attempted{false};

    // Notifies the current run's pause signal (remembered when nobody waits yet).
    void pause();
};

// Starts an update run unless one is active; a refused request leaves no trace.
// User-interface thread only.
void start_update_run(const std::shared_ptr<UpdateController>& controller,
                      ui::LauncherWindow& window, bool full_check);

}  // namespace dunmarr::app
