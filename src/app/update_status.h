// The window's status line: the update phase and its figures, the game's
// launch and the cache result. This unit is the only writer of phase,
// progress, speed-text, file-index, file-count, downloaded-size, total-size,
// current-file, repairing, update-failure, new-version, space-needed,
// held-file, launching, launch-error and cache-result (the preview, which
// shows canned screens, aside). User-interface thread only; background work
// reaches it through WindowNotifier.
#pragma once

#include "core/download/progress.h"
#include "core/launch/launch.h"
#include "core/update/update_run.h"

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

// A run begins: phase starting, no launch error or cache result, no progress.
void show_run_started(ui::LauncherWindow& window);

void show_progress(ui::LauncherWindow& window, const ProgressEvent& event);

// Sets the final status; a failure other than a pause also writes
// "update failed: …" to standard error.
void show_result(ui::LauncherWindow& window, const UpdateResult<UpdateOutcome>& result);

// The launcher's own update was found: phase updating-launcher; its download
// moves only progress and speed-text.
void show_launcher_update_found(ui::LauncherWindow& window);
void show_launcher_download(ui::LauncherWindow& window, const ProgressEvent& event);

// Play was pressed: no launch error or cache result shows.
void show_launch_requested(ui::LauncherWindow& window);
// The game runs and is being watched.
void show_launching(ui::LauncherWindow& window);
// The start failed, or the game quit within the watch.
void show_launch_failed(ui::LauncherWindow& window, LaunchError::Kind kind);

void show_cache_result(ui::LauncherWindow& window, bool cleared);

}  // namespace dunmarr::app
