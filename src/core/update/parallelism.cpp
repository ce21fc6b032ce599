/*
 * Counts the downloads going against a limit that may change meanwhile, both under one mutex. A
 * successful begin() has to be paired with one end(), or its place stays taken.
 */
#include "core/update/parallelism.h"

#include <algorithm>

namespace dunmarr {

namespace {
unsigned clamped(unsigned limit) { return std::max(limit, 1u); }
}  // namespace

Parallelism::Parallelism(unsigned limit) : limit_(clamped(limit)) {}

void Parallelism::set(unsigned limit) {
    {
        std::lock_guard lock(mutex_);
        limit_ = clamped(limit);
    }
    changed_.notify_all();
}

unsigned Parallelism::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

bool Parallelism::begin(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The condition is tested with the mutex held, so two woken threads cannot take the same
    // place.
    if (!changed_.wait(lock, stop, [&] { return going_ < limit_; })) return false;
    ++going_;
    return true;
}

void Parallelism::end() {
    {
        std::lock_guard lock(mutex_);
        --going_;
    }
    changed_.notify_all();
}

bool Parallelism::within_limit() const {
    std::lock_guard lock(mutex_);
    // The caller is itself counted, hence <=. With 4 going and the limit lowered to 2, callers get
    // false until two have ended.
    return going_ <= limit_;
}

}  // namespace dunmarr
