#include "core/http/response_queue.h"

#include <exception>
#include <new>
#include <span>
#include <utility>

namespace dunmarr {

namespace {

HttpFailure transport(std::string text) {
    return HttpFailure{HttpFailure::Kind::Transport, std::move(text)};
}

// Runs a handler on the caller's thread; false, or an exception, ends the request.
template <class Handler>
std::optional<HttpFailure> run_handler(const Handler& handler) {
    try {
        if (handler()) return std::nullopt;
        return HttpFailure{HttpFailure::Kind::Aborted, {}};
    } catch (const std::bad_alloc&) {
        return transport("out of memory");
    } catch (const std::exception& e) {
        return transport(e.what());
    } catch (...) {
        return transport("unexpected failure");
    }
}

}  // namespace

void ResponseQueue::Fill::push(const char* data, std::size_t n) {
    std::vector<char> block;
    if (!q_.spare_.empty()) {
        block = std::move(q_.spare_.back());
        q_.spare_.pop_back();
    }
    block.assign(data, data + n);
    q_.blocks_.push_back(std::move(block));
    q_.queued_ += n;
}

ResponseQueue::News ResponseQueue::news() {
    std::lock_guard lock(mutex_);
    return {abandoned_, std::exchange(resume_, false)};
}

void ResponseQueue::finish(std::optional<HttpFailure> failure, HttpResponseHead* head) {
    {
        std::lock_guard lock(mutex_);
        if (head) {
            head_ = std::move(*head);
            head_ready_ = true;
        }
        failure_ = std::move(failure);
        done_ = true;
    }
    changed_.notify_all();
}

bool ResponseQueue::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    return !done_;
}

Result<HttpResponse, HttpFailure> ResponseQueue::deliver(const HttpHandlers& handlers,
                                                         std::stop_token stop,
                                                         const std::function<void()>& resume) {
    // Taken under the mutex, so that the wake cannot come between the
    // waiter's test and its sleep.
    const std::stop_callback wake(stop, [this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
    HttpResponse response;
    bool head_delivered = false;
    std::deque<std::vector<char>> taken;
    for (;;) {
        bool finished = false, head_ready = false, resumed = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return done_ || !blocks_.empty() || (head_ready_ && !head_delivered) ||
                       stop.stop_requested();
            });
            if (stop.stop_requested()) return HttpFailure{HttpFailure::Kind::Stopped, {}};
            taken.swap(blocks_);
            queued_ = 0;
            resumed = std::exchange(paused_, false);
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
        for (std::vector<char>& block : taken) {
            if (handlers.on_body) {
                const std::span<const char> data(block.data(), block.size());
                if (auto failure = run_handler([&] { return handlers.on_body(data); }))
                    return *failure;
            }
            response.body_bytes += block.size();
        }
        recycle(taken);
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

void ResponseQueue::recycle(std::deque<std::vector<char>>& taken) {
    std::lock_guard lock(mutex_);
    while (!taken.empty() && spare_.size() < kSpareBlocks) {
        taken.front().clear();
        spare_.push_back(std::move(taken.front()));
        taken.pop_front();
    }
    taken.clear();
}

}  // namespace dunmarr
