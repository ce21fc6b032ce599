#include "core/chunks/chunker.h"

#include <array>
#include <bit>

namespace dunmarr {

namespace {

// The gear table: 256 fixed 64-bit values, one a byte value, drawn from
// splitmix64 seeded with 0. It is part of the chunk maps' format: a map
// names the rule, and any other table would cut elsewhere.
constexpr std::array<std::uint64_t, 256> make_gear() {
    std::array<std::uint64_t, 256> gear{};
    std::uint64_t state = 0;
    for (auto& g : gear) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        g = z ^ (z >> 31);
    }
    return gear;
}
constexpr std::array<std::uint64_t, 256> kGear = make_gear();

// A mask of the `bits` highest bits: the hash is shifted left a bit a byte,
// so its high bits depend on the most bytes (the last 64).
constexpr std::uint64_t high_bits(int bits) { return ~std::uint64_t{0} << (64 - bits); }

}  // namespace

bool ChunkSizes::valid() const {
    return min_size >= kMinChunkSize && avg_size >= kMinAverageChunkSize && min_size < avg_size && avg_size < max_size &&
           max_size <= (16u << 20) && std::has_single_bit(avg_size);
}

Chunker::Chunker(ChunkSizes sizes) : sizes_(sizes) {
    // Normalised chunking, level 2: two bits more before the average size,
    // two fewer after it.
    const int bits = std::countr_zero(sizes.avg_size);
    small_mask_ = high_bits(bits + 2);
    large_mask_ = high_bits(bits - 2);
}

std::size_t Chunker::feed(const std::uint8_t* data, std::size_t n) {
    cut_ = false;
    std::size_t i = 0;
    // The bytes before min_size are never a cut and are not hashed: the
    // hash forgets a byte after 64 more, so it starts afresh at min_size.
    if (in_chunk_ < sizes_.min_size) {
        const std::size_t skip = std::min<std::size_t>(n, sizes_.min_size - in_chunk_);
        i = skip;
        in_chunk_ += static_cast<std::uint32_t>(skip);
        if (in_chunk_ < sizes_.min_size) return n;
        hash_ = 0;
    }
    std::uint64_t hash = hash_;
    const auto scan = [&](std::size_t end, std::uint64_t mask) {
        for (; i < end; ++i) {
            hash = (hash << 1) + kGear[data[i]];
            if ((hash & mask) == 0) {
                ++i;
                return true;
            }
        }
        return false;
    };
    bool found = false;
    if (in_chunk_ < sizes_.avg_size) {
        const std::size_t end = std::min<std::size_t>(n, i + (sizes_.avg_size - in_chunk_));
        const std::size_t from = i;
        found = scan(end, small_mask_);
        in_chunk_ += static_cast<std::uint32_t>(i - from);
    }
    if (!found && i < n) {
        const std::size_t end = std::min<std::size_t>(n, i + (sizes_.max_size - in_chunk_));
        const std::size_t from = i;
        found = scan(end, large_mask_);
        in_chunk_ += static_cast<std::uint32_t>(i - from);
        if (!found && in_chunk_ == sizes_.max_size) found = true;
    }
    if (found) {
        cut_ = true;
        in_chunk_ = 0;
        hash_ = 0;
    } else {
        hash_ = hash;
    }
    return i;
}

}  // namespace dunmarr
