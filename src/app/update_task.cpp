#include "app/update_task.h"

#include "core/manifest/manifest_url.h"
#include "core/update/update_run.h"
#include "ui/launcher_window.h"
#include "app/post.h"
#include "app/run_view.h"
#include "app/self_update_step.h"

namespace dunmarr::app {

void run_update(const UpdateRunRequest& request, std::stop_token stop) {
    ui::LauncherWindow* window = request.window;
    // The launcher's own update comes first; a launcher that restarts as its
    // new version leaves the game folder to that version.
    if (run_self_update(window, request.controller->config,
                        request.controller->self_update_attempted,
                        stop) == SelfUpdateOutcome::Restarting) {
        post_to(window, [controller = request.controller] { controller->run_active.store(false); });
        return;
    }
    UpdateResult<UpdateOutcome> result = [&]() -> UpdateResult<UpdateOutcome> {
        const LauncherConfig& config = request.controller->config;
        auto address = parse_manifest_url(config.manifest_url);
        if (!address) return std::move(address.error());
        UpdateOptions options;
        options.manifest_url = std::move(*address);
        options.game_dir = config.game_dir;
        options.http = config.http;
        options.parallel_downloads = 1;
        options.pause = request.pause;
        options.full_check = request.full_check;
        auto sink = [window](ProgressEvent event) {
            post_to(window, [window, event = std::move(event)] { show_progress(*window, event); });
        };
        return run_game_update(options, sink, stop);
    }();
    // Cleared where the result is shown: a run started in between (Check files)
    // then cannot have its state overwritten by this result.
    post_to(window, [window, controller = request.controller, result = std::move(result)] {
        controller->run_active.store(false);
        show_result(*window, result);
    });
}

}  // namespace dunmarr::app
