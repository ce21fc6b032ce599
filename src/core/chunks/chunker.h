// Content-defined chunking: where a file's chunks end depends on the bytes
// around the cut, not on their offset, so that bytes inserted or removed early
// in a file move the cuts after them with the content, and the chunks after
// the change are the same chunks as before. The rule is FastCDC's (a gear
// hash rolled over the bytes, normalised chunking with two masks): the
// publisher cuts each file with it, and the launcher cuts the files it has
// with the same rule and the same sizes to find the chunks it need not fetch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunmarr {

// The smallest sizes a rule may have: smaller chunks would make an index of
// the local files' chunks, which takes memory for each, large beside the
// bytes it saves.
inline constexpr std::uint32_t kMinChunkSize = 4 << 10;
inline constexpr std::uint32_t kMinAverageChunkSize = 16 << 10;

// The sizes of one rule: no chunk is shorter than min_size but a file's last,
// none longer than max_size, and their average is about avg_size (a power of
// two). The defaults are what `dunmarr-cli publish` writes.
struct ChunkSizes {
    std::uint32_t min_size = 16 << 10;
    std::uint32_t avg_size = 64 << 10;
    std::uint32_t max_size = 256 << 10;

    // Sizes the rule can cut with: 4 KiB <= min < avg < max <= 16 MiB, avg a
    // power of two of at least 16 KiB.
    bool valid() const;
    friend bool operator==(const ChunkSizes&, const ChunkSizes&) = default;
};

// Finds the cuts in a stream of bytes fed in pieces of any size: the cuts are
// the same however the stream is split.
class Chunker {
  public:
    explicit Chunker(ChunkSizes sizes);  // sizes.valid()

    // How many of the n bytes at data belong to the current chunk. When that
    // is fewer than n, or exactly n with cut() true, the chunk ends there and
    // the next begins after it.
    std::size_t feed(const std::uint8_t* data, std::size_t n);
    // Whether the last feed() ended a chunk.
    bool cut() const { return cut_; }

  private:
    ChunkSizes sizes_;
    std::uint64_t small_mask_;  // before avg_size: harder to match, chunks seldom end early
    std::uint64_t large_mask_;  // after it: easier, chunks seldom run to max_size
    std::uint64_t hash_ = 0;
    std::uint32_t in_chunk_ = 0;  // bytes of the current chunk so far
    bool cut_ = false;
};

}  // namespace dunmarr
