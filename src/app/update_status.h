// The window's status line: the update phase and its figures, the game's
// launch and the cache result. This unit is the only writer of phase,
// progress, speed-text, file-index, file-count, downloaded-size, total-size,
// current-file, repairing, update-failure, new-version, next-version,
// next-applies-at, space-needed, held-file, offline-version, launching,
// preparing-wine, launch-error and cache-result. User-interface thread
// only; background work reaches it through StatusNotifier.
#pragma once

#include <memory>
#include <string>

#include "core/download/progress.h"
#include "core/launch/launch.h"
#include "core/update/next_release.h"
#include "core/update/update_run.h"
#include "app/window_notifier.h"

namespace dunmarr::ui {
class StatusRegion;
}

namespace dunmarr::app {

struct UpdateController;

// A run begins: phase starting, no launch error or cache result, no progress,
// no coming release.
void show_run_started(ui::StatusRegion& status);

void show_progress(ui::StatusRegion& status, const ProgressEvent& event);

// Sets the final status; a failure other than a pause also writes
// "update failed: …" to standard error. `offline_version`, with a failure:
// the release the game folder holds whole that the player may start anyway
// (offline_release); empty: none.
void show_result(ui::StatusRegion& status, const UpdateResult<UpdateOutcome>& result,
                 const std::string& offline_version = {});
// The coming release is fetched ahead: next-version and next-applies-at.
void show_next_release(ui::StatusRegion& status, const NextRelease& release);
// What show_result shows of a failure other than a pause, without the line.
void show_failure(ui::StatusRegion& status, const UpdateError& error,
                  const std::string& offline_version = {});

// The launcher's own update was found: phase updating-launcher; its download
// moves only progress and speed-text.
void show_launcher_update_found(ui::StatusRegion& status);
void show_launcher_download(ui::StatusRegion& status, const ProgressEvent& event);

// Play was pressed: no launch error or cache result shows.
void show_launch_requested(ui::StatusRegion& status);
// Wine sets up its prefix before the game's first start (Play stays off).
void show_preparing_wine(ui::StatusRegion& status);
// The game runs and is being watched.
void show_launching(ui::StatusRegion& status);
// The start failed, or the game quit within the watch.
void show_launch_failed(ui::StatusRegion& status, LaunchError::Kind kind);

void show_cache_result(ui::StatusRegion& status, bool cleared);

// The status line's entry points for background work. Each may be called
// from any thread; its effect runs later on the user-interface thread, and
// not at all when the window is gone by then.
class StatusNotifier {
  public:
    explicit StatusNotifier(ui::StatusRegion* status);

    void update_progress(ProgressEvent event) const;
    // The run is over: clears the controller's run-active flag, then shows the
    // result, in one step, so that a run started in between (Check files)
    // cannot have its state overwritten by this result. `offline_version` as
    // show_result takes it.
    void update_finished(std::shared_ptr<UpdateController> controller,
                         UpdateResult<UpdateOutcome> result,
                         std::string offline_version = {}) const;
    // The run's fetching ahead has the coming release ready.
    void next_release_ready(NextRelease release) const;
    // The run ends without a result: the launcher restarts as its new version.
    void update_abandoned(std::shared_ptr<UpdateController> controller) const;

    void launcher_update_found() const;
    void launcher_download(ProgressEvent event) const;
    // Asks the event loop to quit.
    void quit() const { post_.quit(); }

    // Clears the tool's busy flag and shows the result.
    void cache_cleared(std::shared_ptr<bool> busy, bool cleared) const;

  private:
    ui::StatusRegion* status_;  // only touched on the user-interface thread
    WindowNotifier post_;
};

}  // namespace dunmarr::app
