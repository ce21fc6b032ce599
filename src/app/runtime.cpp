#include "app/runtime.h"

#include "core/text/diagnostic.h"

namespace dunmarr::app {

Runtime::Runtime() : http_(UpdateError(UpdateError::Http{"this program makes no requests"})) {}

Runtime::Runtime(const HttpClientOptions& http) : http_(http_client(http)) {}

bool Runtime::spawn(std::function<void(std::stop_token)> task) {
    if (queue_.post(std::move(task))) return true;
    if (!queue_.stop_requested())
        write_diagnostic("could not start a background task: ", "no thread could be started");
    return false;
}

}  // namespace dunmarr::app
