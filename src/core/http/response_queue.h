// One request's response between the HTTP client's driver thread, which
// fills it, and the request's caller, which reads it: the head, the body's
// blocks in order (a platform::BlockQueue), the end. It holds about 1 MiB of
// body; a block that does not fit pauses the transfer until the caller has
// emptied the queue. Emptied blocks go back to the driver to be filled again.
// No libcurl here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>

#include "core/base/update_error.h"
#include "core/http/http_client.h"
#include "platform/block_queue.h"

namespace dunmarr {

class ResponseQueue {
  public:
    // The queue takes blocks while it holds less than this; then its
    // transfer pauses until the caller has taken them.
    static constexpr std::size_t kBytes = 1 << 20;
    // Emptied blocks the queue keeps for the driver to fill again.
    static constexpr std::size_t kSpareBlocks = 4;

    // ---- the driver's side ----

    // The driver's hold on the queue while it offers one block; the caller
    // waits meanwhile.
    class Fill {
      public:
        explicit Fill(ResponseQueue& q) : q_(q), hold_(q.body_) {}

        bool abandoned() const { return q_.abandoned_; }
        // True when a block of `bytes` does not fit: the queue then holds
        // some, and the transfer is to pause until the caller empties it.
        bool pause_if_full(std::size_t bytes) { return hold_.pause_if_full(bytes); }
        // The final response's head, before its first block.
        void publish_head(HttpResponseHead&& head) {
            q_.head_ = std::move(head);
            q_.head_ready_ = true;
        }
        // Appends a block, in a spare one when there is one; may throw
        // std::bad_alloc, and then appends nothing.
        void push(const char* data, std::size_t n) { hold_.push(data, n); }

      private:
        ResponseQueue& q_;
        platform::BlockQueue::Hold hold_;
    };

    struct News {
        bool abandoned = false;  // the caller has gone
        bool resume = false;     // the queue was emptied while paused (reported once)
    };
    News news();

    // Nothing more comes: `failure` tells how it ended, and a head not yet
    // published (a response without a body) comes with it. Wakes the caller.
    void finish(std::optional<HttpFailure> failure, HttpResponseHead* head = nullptr);
    // Wakes the caller for the blocks pushed since it last looked.
    void wake() { body_.wake(); }

    // ---- the caller's side ----

    // Waits for the head, the body's blocks and the end, and hands them to
    // the handlers on this thread; a refusal from a handler (the failure
    // then carries its error), or an exception, ends it. `resume` is called
    // when the caller has emptied the queue of a paused transfer, so that the
    // driver resumes it. What arrived before a failure is delivered all the same.
    Result<HttpResponse, HttpFailure> deliver(const HttpHandlers& handlers, std::stop_token stop,
                                              const std::function<void()>& resume);

    // The caller has gone: true when the response had not ended yet.
    bool abandon();

  private:
    // The body, in order; its lock guards everything below, and the caller
    // waits on it.
    platform::BlockQueue body_{kBytes, kSpareBlocks};
    // Written by the driver.
    bool head_ready_ = false;  // `head_` is the final response's
    HttpResponseHead head_;
    bool done_ = false;  // nothing more comes; `failure_` tells how it ended
    std::optional<HttpFailure> failure_;
    // Written by the caller.
    bool resume_ = false;     // the queue was emptied while paused
    bool abandoned_ = false;  // the caller has gone
};

}  // namespace dunmarr
