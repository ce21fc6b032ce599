// The update run as the window sees it: runs on a background thread and posts
// its progress and result to the window.
#pragma once

#include "app/update_controller.h"

namespace dunmarr::app {

void run_update(const UpdateRunRequest& request, std::stop_token stop);

}  // namespace dunmarr::app
