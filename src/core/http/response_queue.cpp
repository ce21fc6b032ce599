#include "core/http/response_queue.h"

#include <exception>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace dunmarr {

namespace {

HttpFailure transport(std::string text) {
    return HttpFailure{HttpFailure::Kind::Transport, std::move(text)};
}

// Runs a handler on the caller's thread; a refusal, or an exception, ends the request.
template <class Handler>
std::optional<HttpFailure> run_handler(const Handler& handler) {
    try {
        HttpVerdict verdict = handler();
        if (!verdict.refused()) return std::nullopt;
        return HttpFailure{HttpFailure::Kind::Aborted, {}, verdict.take_refusal()};
    } catch (const std::bad_alloc&) {
        return transport("out of memory");
    } catch (const std::exception& e) {
        return transport(e.what());
    } catch (...) {
        return transport("unexpected failure");
    }
}

}  // namespace

ResponseQueue::News ResponseQueue::news() {
    const platform::BlockQueue::Hold hold(body_);
    return {abandoned_, std::exchange(resume_, false)};
}

void ResponseQueue::finish(std::optional<HttpFailure> failure, HttpResponseHead* head) {
    {
        const platform::BlockQueue::Hold hold(body_);
        if (head) {
            head_ = std::move(*head);
            head_ready_ = true;
        }
        failure_ = std::move(failure);
        done_ = true;
    }
    body_.wake();
}

bool ResponseQueue::abandon() {
    const platform::BlockQueue::Hold hold(body_);
    abandoned_ = true;
    return !done_;
}

Result<HttpResponse, HttpFailure> ResponseQueue::deliver(const HttpHandlers& handlers,
                                                         std::stop_token stop,
                                                         const std::function<void()>& resume) {
    // Taken under the queue's lock, so that the wake cannot come between the
    // waiter's test and its sleep.
    const std::stop_callback wake(stop, [this] {
        const platform::BlockQueue::Hold hold(body_);
        body_.wake();
    });
    HttpResponse response;
    bool head_delivered = false;
    std::vector<std::span<const char>> taken;
    for (;;) {
        bool finished = false, head_ready = false, resumed = false;
        {
            platform::BlockQueue::Hold hold(body_);
            hold.release(0);  // the blocks of the last turn, to be filled again
            hold.wait([&] {
                return done_ || hold.unread(0) != 0 || (head_ready_ && !head_delivered) ||
                       stop.stop_requested();
            });
            if (stop.stop_requested()) return HttpFailure{HttpFailure::Kind::Stopped, {}};
            // The blocks stay the queue's until released, but no longer count
            // against its budget: the driver fills it again meanwhile.
            resumed = hold.take(0, taken);
            if (resumed) resume_ = true;
            head_ready = head_ready_;
            finished = done_;  // every block came before the end
        }
        if (resumed) resume();
        if (head_ready && !head_delivered) {
            head_delivered = true;
            response.head = head_;  // the driver no longer writes it
            if (handlers.on_head) {
                if (auto failure = run_handler([&] { return handlers.on_head(response.head); }))
                    return *failure;
            }
        }
        for (const std::span<const char> block : taken) {
            if (handlers.on_body) {
                if (auto failure = run_handler([&] { return handlers.on_body(block); }))
                    return *failure;
            }
            response.body_bytes += block.size();
        }
        if (finished) break;
    }
    // What arrived before a failure has been delivered all the same.
    if (failure_) return *failure_;
    if (!head_delivered) {  // a response without a body
        response.head = head_;
        if (handlers.on_head) {
            if (auto failure = run_handler([&] { return handlers.on_head(response.head); }))
                return *failure;
        }
    }
    return response;
}

}  // namespace dunmarr
