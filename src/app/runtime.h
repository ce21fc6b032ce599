// The window program's background work: each task runs on one of a few
// threads that the runtime owns and receives a stop token. Destroying the
// runtime requests every task to stop and waits for them; tasks cancel
// promptly because everything that blocks takes the token. The runtime also
// owns the program's one HTTP client, which every task's requests share and
// which goes only after the tasks have ended, and, when the launcher shares
// downloads, the program's one peer session, made with the client's speed
// limit, which goes after the tasks too.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "core/base/update_error.h"
#include "core/http/http_client.h"
#include "core/p2p/peer_session.h"
#include "platform/work_queue.h"

namespace dunmarr::app {

class Runtime {
public:
    // Tasks beyond this many wait for one to end. The long-lived ones (the
    // online count, the news) and one update run, a tool and a removal at a
    // time stay below it.
    static constexpr std::size_t kThreads = 6;

    // A runtime whose tasks make no requests (an uninstall): no HTTP client.
    Runtime();
    // A runtime with the program's HTTP client, made with `http` (the
    // launcher's configuration, settled once at start-up).
    // With `share`, the peer session too; one that cannot start is said once
    // on standard error, and the files come from the servers.
    explicit Runtime(const HttpClientOptions& http, bool share = false);

    // False, with a line on standard error, when the task cannot run: the
    // runtime is stopping or no thread could be started for it.
    bool spawn(std::function<void(std::stop_token)> task);

    // The program's HTTP client, for tasks of this runtime; the error instead
    // when it could not be made (or this runtime has none).
    const UpdateResult<std::unique_ptr<HttpClient>>& http() const { return http_; }
    // The program's peer session; null when it shares nothing.
    PeerSession* peers() const { return peers_.get(); }

private:
    // Declared before the queue, so that it goes after the queue has joined
    // every task that uses it.
    UpdateResult<std::unique_ptr<HttpClient>> http_;
    std::unique_ptr<PeerSession> peers_;
    platform::WorkQueue queue_{kThreads};
};

}  // namespace dunmarr::app
