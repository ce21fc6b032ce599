#include "app/update_task.h"

#include "core/manifest/manifest_url.h"
#include "core/text/diagnostic.h"
#include "core/update/offline_play.h"
#include "core/update/next_release.h"
#include "core/update/update_run.h"
#include "app/self_update_step.h"

namespace dunmarr::app {

void run_update(const UpdateRunRequest& request, std::stop_token stop) {
    const StatusNotifier& notify = request.notify;
    // The runtime's client, which outlives this task; without one the run
    // ends with the reason.
    const auto& client = request.controller->runtime.http();
    if (!client) {
        notify.update_finished(request.controller, client.error());
        return;
    }
    // The launcher's own update comes first; a launcher that restarts as its
    // new version leaves the game folder to that version.
    if (run_self_update(**client, notify, request.controller->config,
                        request.controller->self_update_attempted,
                        stop) == SelfUpdateOutcome::Restarting) {
        notify.update_abandoned(request.controller);
        return;
    }
    const LauncherConfig& config = request.controller->config;
    UpdateOptions options;
    UpdateResult<UpdateOutcome> result = [&]() -> UpdateResult<UpdateOutcome> {
        auto address = parse_manifest_url(config.manifest_url);
        if (!address) return std::move(address.error());
        options.manifest_url = std::move(*address);
        options.game_dir = config.game_dir;
        options.trusted_keys = config.trusted_keys;
        options.state_folder = config.state_folder;
        options.parallelism = request.controller->parallelism;
        options.pause = request.pause;
        options.full_check = request.full_check;
        options.peers = request.controller->runtime.peers();
        options.note = [](const std::string& line) { write_diagnostic("update: ", line); };
        auto sink = [&notify](ProgressEvent event) { notify.update_progress(std::move(event)); };
        return run_game_update(**client, options, sink, stop);
    }();
    // Without the update service the installed release may still be played,
    // when the folder still holds it whole.
    std::string offline;
    if (!result)
        if (auto release =
                offline_release(result.error(), request.controller->config.game_dir, stop)) {
            offline = std::move(*release);
            write_diagnostic("update: ", "the game folder holds release " + offline +
                                             " whole; it may be played without the update service");
        }
    std::shared_ptr<const CheckedManifest> live = result ? result->manifest : nullptr;
    notify.update_finished(request.controller, std::move(result), std::move(offline));
    // Ready to play; meanwhile the coming release, when one is announced, is
    // fetched ahead. The next run's start stops it (its pause signal).
    if (live)
        if (auto next = fetch_next_release(**client, options, *live, stop))
            notify.next_release_ready(std::move(*next));
}

}  // namespace dunmarr::app
