#include "core/update/metadata_ahead.h"

#include <algorithm>

namespace dunmarr {

MetadataAhead::MetadataAhead(const std::vector<ManifestFile>& entries, Query query,
                             std::size_t helpers)
    : entries_(entries),
      query_(std::move(query)),
      ring_(kAhead, (entries.size() + kBlock - 1) / kBlock),
      helpers_(helpers) {
    // A single block is the check's own work.
    if (entries.size() <= kBlock) return;
    for (std::size_t i = 0; i < helpers; ++i) helpers_.post([this](std::stop_token) { help(); });
}

MetadataAhead::~MetadataAhead() {
    ring_.stop();
    helpers_.wait_idle();
}

const MetadataAhead::Metadata& MetadataAhead::at(std::size_t i) {
    const std::size_t b = i / kBlock;
    if (b != reading_) {
        reading_ = b;
        // The blocks before it are free again; while a helper fills it, the
        // check fills the next free block.
        block_ = ring_.wait(
            b, [this](std::uint64_t n, Block& block) { fill(block, static_cast<std::size_t>(n)); });
    }
    return (*block_)[i - b * kBlock];
}

void MetadataAhead::fill(Block& block, std::size_t b) {
    block.clear();
    block.reserve(kBlock);  // once: a slot keeps its block from one lap to the next
    const std::size_t end = std::min(entries_.size(), (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < end; ++i) block.push_back(query_(entries_[i]));
}

void MetadataAhead::help() {
    while (const auto b = ring_.claim()) {
        fill(ring_[*b], static_cast<std::size_t>(*b));
        ring_.publish(*b);
    }
}

}  // namespace dunmarr
