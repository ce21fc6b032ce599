/*
 * Posts tasks to the work queue and reports a refusal, except while stopping, when a refusal is
 * expected.
 */
#include "app/runtime.h"

#include "core/text/diagnostic.h"

namespace dunmarr::app {

bool Runtime::spawn(std::function<void(std::stop_token)> task) {
    if (queue_.post(std::move(task))) return true;
    if (!queue_.stop_requested())
        write_diagnostic("could not start a background task: ", "no thread could be started");
    return false;
}

}  // namespace dunmarr::app
