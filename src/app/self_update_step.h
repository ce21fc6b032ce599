// The launcher's own update as the window sees it: the first step of every
// update run, taken once per process.
#pragma once

#include <atomic>
#include <stop_token>

#include "core/launcher_config.h"
#include "core/self_update/self_update.h"
#include "app/update_status.h"


namespace dunmarr::app {

// Swaps `attempted` to true; when it already was, returns Continue at once.
// Otherwise runs update_launcher with the configuration, through `client`
// (the runtime's): a found update sets
// phase to updating-launcher and its download moves only progress and
// speed-text; a failure is one "launcher self-update: …" line on standard
// error. Restarting also asks the event loop to quit. Runs on a runtime
// thread; reaches the window only through `notify`.
SelfUpdateOutcome run_self_update(HttpClient& client, const StatusNotifier& notify,
                                  const LauncherConfig& config, std::atomic<bool>& attempted,
                                  std::stop_token stop);

}  // namespace dunmarr::app
