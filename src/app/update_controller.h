// The state shared by the callbacks that start and pause update runs, and the
// one way a run starts.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/launcher_config.h"
#include "core/update/parallelism.h"
#include "core/update/pause_signal.h"
#include "app/runtime.h"
#include "app/update_status.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

struct UpdateController;

// What a run receives. The run clears `controller.run_active` through
// notify.update_finished (or update_abandoned), on the user-interface thread.
struct UpdateRunRequest {
    StatusNotifier notify;
    std::shared_ptr<UpdateController> controller;
    std::shared_ptr<PauseSignal> pause;
    bool full_check;
};

using UpdateRunFn = std::function<void(const UpdateRunRequest&, std::stop_token)>;

struct UpdateController {
    UpdateController(Runtime& runtime_, UpdateRunFn run_, LauncherConfig config_ = {})
        : runtime(runtime_), run(std::move(run_)), config(std::move(config_)) {}

    Runtime& runtime;
    UpdateRunFn run;  // the update run's body
    LauncherConfig config;
    // The downloads in flight at once, as the player sets them while runs go;
    // none: one at a time.
    std::shared_ptr<Parallelism> parallelism;
    std::atomic<bool> run_active{false};
    std::atomic<bool> self_update_attempted{false};

    // Notifies the current run's pause signal (remembered when nobody waits yet).
    void pause();
    // A fresh pause signal, the current one from now on; the one before is
    // notified, which stops the fetching ahead of the run before.
    std::shared_ptr<PauseSignal> renew_pause_signal();

  private:
    std::mutex pause_mutex_;
    std::shared_ptr<PauseSignal> pause_signal_ = std::make_shared<PauseSignal>();  // guarded
};

// Starts an update run unless one is active; a refused request leaves no trace.
// User-interface thread only.
void start_update_run(const std::shared_ptr<UpdateController>& controller,
                      ui::LauncherWindow& window, bool full_check);

}  // namespace dunmarr::app
