/*
 * Runs the launcher's own update at most once per `attempted` flag: the configuration becomes the
 * update's options, its hooks become window notifications, and its outcome goes back to the
 * caller.
 */
#include "app/self_update_step.h"

#include "core/base/constants.h"
#include "core/text/diagnostic.h"

namespace dunmarr::app {

SelfUpdateOutcome run_self_update(HttpClient& client, const StatusNotifier& notify,
                                  const LauncherConfig& config, std::atomic<bool>& attempted,
                                  std::stop_token stop) {
    // Reads and sets the flag in one step, so of two runs arriving together just one goes on.
    // Nothing here resets it, so a failed attempt counts too.
    if (attempted.exchange(true)) return SelfUpdateOutcome::Continue;

    SelfUpdateOptions options;
    options.manifest_url = config.manifest_url;
    options.game_dir = config.game_dir;
    options.executable = config.executable;
    options.platform_key = config.platform_key;
    options.current_version = std::string(kLauncherVersion);
    options.trusted_keys = config.trusted_keys;
    options.state_folder = config.state_folder;
    SelfUpdateHooks hooks;
    hooks.found = [notify] { notify.launcher_update_found(); };
    hooks.progress = [notify](ProgressEvent event) { notify.launcher_download(std::move(event)); };

    const SelfUpdateReport report = update_launcher(client, options, hooks, stop);
    // A failure is only written down; the outcome is returned as reported.
    if (report.failure) write_diagnostic("launcher self-update: ", *report.failure);
    if (report.outcome == SelfUpdateOutcome::Restarting)
        notify.quit();
    return report.outcome;
}

}  // namespace dunmarr::app
