/*
 * Sets up what the background tasks share, an HTTP client and an optional peer session, and hands
 * each task to the queue.
 */
#include "app/runtime.h"

#include "core/base/build_settings.h"
#include "core/text/diagnostic.h"

namespace dunmarr::app {

Runtime::Runtime() : http_(UpdateError(UpdateError::Http{"this program makes no requests"})) {}

Runtime::Runtime(const HttpClientOptions& http, bool share) : http_(http_client(http)) {
    // The session runs under the client's rate limit, so without a client it is not started.
    if (!share || !http_) return;
    PeerOptions options;
    options.upload_limit = build::kDefaultUploadLimit;
    auto started = PeerSession::start(options, (*http_)->rate_limit());
    if (started)
        peers_ = std::move(*started);
    else
        write_diagnostic("update: ", "no peer-to-peer: " + started.error() +
                                         "; every file comes from the servers");
}

bool Runtime::spawn(std::function<void(std::stop_token)> task) {
    if (queue_.post(std::move(task))) return true;
    // A refusal because the queue is stopping gets no line; any other does.
    if (!queue_.stop_requested())
        write_diagnostic("could not start a background task: ", "no thread could be started");
    return false;
}

}  // namespace dunmarr::app
