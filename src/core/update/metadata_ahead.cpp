#include "core/update/metadata_ahead.h"

#include <algorithm>

namespace dunmarr {

MetadataAhead::MetadataAhead(const std::vector<ManifestFile>& entries, Query query,
                             std::size_t helpers)
    : entries_(entries),
      query_(std::move(query)),
      blocks_((entries.size() + kBlock - 1) / kBlock),
      helpers_(helpers) {
    for (Block& block : ring_) block.items.reserve(kBlock);
    // A single block is the check's own work.
    if (blocks_ < 2) return;
    for (std::size_t i = 0; i < helpers; ++i) helpers_.post([this](std::stop_token) { help(); });
}

MetadataAhead::~MetadataAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    helpers_.wait_idle();
}

const MetadataAhead::Metadata& MetadataAhead::at(std::size_t i) {
    const std::size_t b = i / kBlock;
    Block& block = ring_[b % kAhead];
    if (b != reading_) {
        reading_ = b;
        std::unique_lock lock(mutex_);
        current_ = b;  // the blocks before it are free again
        if (claimed_ == b) {
            ++claimed_;
            lock.unlock();
            changed_.notify_all();
            fill(block, b);
        } else {
            changed_.notify_all();
            // While a helper fills it, the check fills the next free block.
            while (block.ready != b) {
                if (claimed_ < blocks_ && claimed_ < current_ + kAhead)
                    fill_next(lock);
                else
                    changed_.wait(lock);
            }
        }
    }
    return block.items[i - b * kBlock];
}

void MetadataAhead::fill(Block& block, std::size_t b) {
    block.items.clear();
    const std::size_t end = std::min(entries_.size(), (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < end; ++i) block.items.push_back(query_(entries_[i]));
}

// Claims the next block, fills it without holding the lock and marks it
// ready; `lock` holds mutex_ before and after.
void MetadataAhead::fill_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t b = claimed_++;
    Block& block = ring_[b % kAhead];
    lock.unlock();
    fill(block, b);
    lock.lock();
    block.ready = b;
    changed_.notify_all();
}

void MetadataAhead::help() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] {
            return stopping_ || claimed_ >= blocks_ || claimed_ < current_ + kAhead;
        });
        if (stopping_ || claimed_ >= blocks_) return;
        fill_next(lock);
    }
}

}  // namespace dunmarr
