/*
 * Hands every pushed block to each of several readers as spans, without a copy per reader. Blocks
 * carry running numbers, and each reader has its own taken and released positions. A block leaves
 * the front once all readers have released it, and its buffer may serve a later push.
 */
#include "platform/block_queue.h"

#include <algorithm>
#include <utility>

namespace dunmarr::platform {

BlockQueue::BlockQueue(std::size_t bytes, std::size_t spare_blocks, std::size_t readers)
    : budget_(bytes), max_spares_(spare_blocks), readers_(std::max<std::size_t>(readers, 1)) {
    // Room for all spares up front, so release never grows this vector.
    spare_.reserve(max_spares_);
}

void BlockQueue::Hold::push(const char* data, std::size_t n) {
    Block block = spare();
    block.assign(data, data + n);
    q_.blocks_.push_back(std::move(block));
    q_.waiting_ += n;
}

void BlockQueue::Hold::push(Block&& block) {
    const std::size_t n = block.size();
    q_.blocks_.push_back(std::move(block));
    q_.waiting_ += n;
}

BlockQueue::Block BlockQueue::Hold::spare() {
    Block block;
    if (!q_.spare_.empty()) {
        block = std::move(q_.spare_.back());
        q_.spare_.pop_back();
    }
    return block;
}

bool BlockQueue::Hold::take(std::size_t reader, std::vector<std::span<const char>>& into,
                            std::size_t most) {
    Reader& r = q_.readers_[reader];
    into.clear();
    const std::uint64_t end = q_.first_ + q_.blocks_.size();
    for (; r.taken < end && into.size() < most; ++r.taken) {
        const Block& block = q_.blocks_[static_cast<std::size_t>(r.taken - q_.first_)];
        into.emplace_back(block.data(), block.size());
    }
    // The budget counts what the slowest reader has yet to take.
    std::uint64_t slowest = r.taken;
    for (const Reader& other : q_.readers_) slowest = std::min(slowest, other.taken);
    // Released never passes taken, so slowest_ is at least first_ and the index holds. With
    // readers at 7 and 5, blocks up to number 4 stop counting.
    for (; q_.slowest_ < slowest; ++q_.slowest_)
        q_.waiting_ -= q_.blocks_[static_cast<std::size_t>(q_.slowest_ - q_.first_)].size();
    // True once per pause, when the slowest reader has taken everything.
    if (!q_.paused_ || q_.waiting_ != 0) return false;
    q_.paused_ = false;
    return true;
}

void BlockQueue::Hold::release(std::size_t reader) {
    Reader& r = q_.readers_[reader];
    // Covers all earlier takes of this reader; their spans may dangle from here on.
    r.released = r.taken;
    std::uint64_t done = r.released;
    for (const Reader& other : q_.readers_) done = std::min(done, other.released);
    for (; q_.first_ < done; ++q_.first_) {
        if (q_.spare_.size() < q_.max_spares_) {
            // Empties the block but keeps its capacity for reuse.
            q_.blocks_.front().clear();
            q_.spare_.push_back(std::move(q_.blocks_.front()));
        }
        q_.blocks_.pop_front();
    }
}

}  // namespace dunmarr::platform
