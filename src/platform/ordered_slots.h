// A window onto a sequence of slots numbered from 0, each filled once, in any
// order, by whoever claimed it, and read in order by one reader: the metadata
// the check phase queries ahead, and a block repair's verdicts on the local
// blocks. At most `window` slots are
// claimed and not yet released by the reader, so that memory stays bounded
// however long the sequence. Slot n lives at n % window and keeps its value
// from one lap to the next, so that whatever the value holds (a vector's
// storage) is reused.
//
// A slot's value belongs to its claimer, to be filled without the lock, until
// it is published; then to the reader, until it releases it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace dunmarr::platform {

template <class T>
class OrderedSlots {
  public:
    static constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();

    // A window of `window` slots (0 counts as 1) onto `count` of them.
    explicit OrderedSlots(std::size_t window, std::uint64_t count = kEndless)
        : window_(std::max<std::size_t>(window, 1)),
          count_(count),
          values_(std::make_unique<T[]>(window_)),
          published_(std::make_unique<bool[]>(window_)) {}
    OrderedSlots(const OrderedSlots&) = delete;
    OrderedSlots& operator=(const OrderedSlots&) = delete;

    // ---- whoever fills slots ----

    // The number of the next slot, claimed once the window has room for it;
    // nothing once every slot is claimed or stop() was called.
    std::optional<std::uint64_t> claim() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || claimed_ == count_ || has_room(); });
        return claim_locked();
    }
    // The same without waiting: nothing too while the window is full.
    std::optional<std::uint64_t> try_claim() {
        std::lock_guard lock(mutex_);
        return claim_locked();
    }
    // Slot n's value (n claimed and not released).
    T& operator[](std::uint64_t n) { return values_[n % window_]; }
    // Slot n is filled: the reader may take it.
    void publish(std::uint64_t n) {
        {
            std::lock_guard lock(mutex_);
            published_[n % window_] = true;
        }
        changed_.notify_all();
    }
    // Claims the next slot, fills it with `value` and publishes it; false,
    // dropping the value, when claim() gives nothing.
    bool push(T value) {
        const auto n = claim();
        if (!n) return false;
        (*this)[*n] = std::move(value);
        publish(*n);
        return true;
    }

    // ---- the reader ----

    // Releases the slots before n, as release(n) does, and waits until slot
    // n (fewer than `window` after the first not released) is published;
    // gives its value, or nothing when stop() came first. One lock for both,
    // since the reader that waits for a slot is done with those before it.
    T* wait(std::uint64_t n) {
        return wait_for<false>(n, [](std::uint64_t, T&) {});
    }
    // The same, and while it waits, claims the next slots the window has room
    // for, fills each with fill(number, value) without the lock and publishes
    // it: the reader does the work of a helper that has not begun it.
    template <class Fill>
    T* wait(std::uint64_t n, Fill&& fill) {
        return wait_for<true>(n, fill);
    }
    // Whether slot n (within the window) is published, without waiting.
    bool published(std::uint64_t n) {
        std::lock_guard lock(mutex_);
        return is_published(n);
    }
    // The reader is done with the slots before `end` (those claimed): they
    // may be claimed again.
    void release(std::uint64_t end) {
        bool released = false;
        {
            std::lock_guard lock(mutex_);
            released = release_locked(end);
        }
        if (released) changed_.notify_all();
    }
    // Slots claimed so far, without the lock: exact for the thread that
    // alone claims, a moment's figure for others.
    std::uint64_t claimed() const { return claimed_.load(std::memory_order_acquire); }

    // No slot is claimed from now on: claim() gives nothing, and wait() gives
    // nothing for a slot not yet published. Wakes whoever waits. Any thread
    // may call it; what was published stays to be read.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

  private:
    template <bool kHelps, class Fill>
    T* wait_for(std::uint64_t n, Fill&& fill) {
        std::unique_lock lock(mutex_);
        if (release_locked(n)) changed_.notify_all();
        for (;;) {
            if (is_published(n)) return &(*this)[n];
            if (stopped_) return nullptr;
            if constexpr (kHelps) {
                if (const auto m = claim_locked()) {
                    lock.unlock();
                    fill(*m, (*this)[*m]);
                    lock.lock();
                    published_[*m % window_] = true;
                    changed_.notify_all();
                    continue;
                }
            }
            changed_.wait(lock);
        }
    }
    // The four below are called holding mutex_.
    bool is_published(std::uint64_t n) const {
        return n < claimed_.load(std::memory_order_relaxed) && published_[n % window_];
    }
    bool has_room() const { return claimed_.load(std::memory_order_relaxed) - released_ < window_; }
    // Whether any slot was released.
    bool release_locked(std::uint64_t end) {
        const std::uint64_t last = std::min(end, claimed_.load(std::memory_order_relaxed));
        if (released_ >= last) return false;
        for (; released_ < last; ++released_) published_[released_ % window_] = false;
        return true;
    }
    std::optional<std::uint64_t> claim_locked() {
        const std::uint64_t n = claimed_.load(std::memory_order_relaxed);
        if (stopped_ || n == count_ || !has_room()) return std::nullopt;
        claimed_.store(n + 1, std::memory_order_release);
        return n;
    }

    const std::size_t window_;
    const std::uint64_t count_;
    const std::unique_ptr<T[]> values_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_; claimed_ is written only with it held, and may be
    // read without it (claimed()).
    const std::unique_ptr<bool[]> published_;  // of slot n at n % window_
    std::atomic<std::uint64_t> claimed_ = 0;   // slots claimed so far
    std::uint64_t released_ = 0;               // slots the reader is done with
    bool stopped_ = false;
};

}  // namespace dunmarr::platform
