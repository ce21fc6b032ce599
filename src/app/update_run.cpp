#include "update_run.h"

namespace dunmarr::app {

void run_update(const UpdateRunRequest& request, std::stop_token) {
    // The game update is not wired in yet: the run ends at once.
    request.controller->run_active.store(false);
}

}  // namespace dunmarr::app
