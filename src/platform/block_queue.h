// A bounded queue of blocks of bytes from one producer to a fixed number of
// readers, each of which reads every block, in order, in place: the HTTP
// client's response on its way to the caller, and HashingWriter's chunks on
// their way to its writer and its hasher. It holds at most a budget of bytes
// that a reader has yet to take; a block that does not fit waits, or pauses
// its producer, until the readers have taken enough. A block every reader has
// released is kept as a spare, to be filled again, so that a steady stream
// allocates nothing.
//
// Everything is done holding the queue's lock (a Hold), which its owner may
// use to guard state of its own and to wait for that state too: one lock for
// a block and whatever goes with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

namespace dunmarr::platform {

class BlockQueue {
  public:
    using Block = std::vector<char>;
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    // At most `bytes` wait for the slowest reader to take them; at most
    // `spare_blocks` emptied blocks are kept; `readers` (0 counts as 1), each
    // known by its number from 0, read every block.
    BlockQueue(std::size_t bytes, std::size_t spare_blocks, std::size_t readers = 1);
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // The queue's lock, held from construction (or lock()) to destruction (or unlock()).
    class Hold {
      public:
        explicit Hold(BlockQueue& q) : q_(q), lock_(q.mutex_) {}

        // ---- the producer's side ----

        // Whether a block of `bytes` fits: nothing waits for a reader, or
        // it stays within the budget.
        bool fits(std::size_t bytes) const {
            return q_.waiting_ == 0 || q_.waiting_ + bytes <= q_.budget_;
        }
        // True when a block of `bytes` does not fit: the producer is then to
        // pause until a reader's take() reports the queue emptied.
        bool pause_if_full(std::size_t bytes) {
            if (fits(bytes)) return false;
            q_.paused_ = true;
            return true;
        }
        // Appends a copy of `n` bytes, in a spare block when there is one;
        // may throw std::bad_alloc, and then appends nothing.
        void push(const char* data, std::size_t n);
        // Appends a block the producer filled itself.
        void push(Block&& block);
        // An empty block to fill: a spare one when there is one.
        Block spare();

        // ---- a reader's side ----

        // How many blocks `reader` has yet to take.
        std::size_t unread(std::size_t reader) const {
            return static_cast<std::size_t>(q_.first_ + q_.blocks_.size() -
                                            q_.readers_[reader].taken);
        }
        // Takes up to `most` of them, in order, into `into` (emptied first).
        // They are the queue's blocks themselves: they stay as they are,
        // to be read without the lock, until `reader` releases them. Returns
        // true when this emptied the queue of a paused producer, which is
        // then to resume (reported once).
        bool take(std::size_t reader, std::vector<std::span<const char>>& into,
                  std::size_t most = kAll);
        // `reader` is done with every block it took.
        void release(std::size_t reader);

        // ---- the lock ----

        // Waits on the queue until `ready()`, which may read anything the lock guards.
        template <class Ready>
        void wait(Ready ready) {
            q_.changed_.wait(lock_, ready);
        }
        void unlock() { lock_.unlock(); }
        void lock() { lock_.lock(); }

      private:
        BlockQueue& q_;
        std::unique_lock<std::mutex> lock_;
    };

    // Wakes whoever waits on the queue: a reader after blocks were pushed, a
    // producer after a release, either after a change to its owner's state.
    // With the lock held or not.
    void wake() { changed_.notify_all(); }

  private:
    struct Reader {
        std::uint64_t taken = 0;     // the number of the next block to take
        std::uint64_t released = 0;  // blocks before this one are done with
    };

    const std::size_t budget_;
    const std::size_t max_spares_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_. blocks_[i] is block number first_ + i; a block
    // leaves once every reader released it (references to the others survive
    // push_back, so a reader reads its blocks while the producer adds more).
    std::deque<Block> blocks_;
    std::uint64_t first_ = 0;
    std::vector<Reader> readers_;
    std::uint64_t slowest_ = 0;  // the lowest `taken` of the readers
    std::size_t waiting_ = 0;    // bytes of the blocks from slowest_ on
    std::vector<Block> spare_;   // emptied blocks
    bool paused_ = false;        // the producer waits for the queue to empty
};

}  // namespace dunmarr::platform
