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
class StatusRegion;
}

namespace dunmarr::app {

// A run begins: phase starting, no launch error or cache result, no progress.
void show_run_started(ui::StatusRegion& status);

void show_progress(ui::StatusRegion& status, const ProgressEvent& event);

// Sets the final status; a failure other than a pause also writes
// "update failed: …" to standard error.
void show_result(ui::StatusRegion& status, const UpdateResult<UpdateOutcome>& result);

// The launcher's own update was found: phase updating-launcher; its download
// moves only progress and speed-text.
void show_launcher_update_found(ui::StatusRegion& status);
void show_launcher_download(ui::StatusRegion& status, const ProgressEvent& event);

// Play was pressed: no launch error or cache result shows.
void show_launch_requested(ui::StatusRegion& status);
// The game runs and is being watched.
void show_launching(ui::StatusRegion& status);
// The start failed, or the game quit within the watch.
void show_launch_failed(ui::StatusRegion& status, LaunchError::Kind kind);

void show_cache_result(ui::StatusRegion& status, bool cleared);

}  // namespace dunmarr::app
