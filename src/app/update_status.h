// How an update run's progress and result show in the window.
#pragma once

#include "core/download/progress.h"
#include "core/update/update_run.h"

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

void show_progress(ui::LauncherWindow& window, const ProgressEvent& event);

// Sets the final status; a failure other than a pause also writes
// "update failed: …" to standard error.
void show_result(ui::LauncherWindow& window, const UpdateResult<UpdateOutcome>& result);

}  // namespace dunmarr::app
