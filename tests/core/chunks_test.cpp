/*
 * Tests how data is cut into chunks by its content, how the list of chunks is stored as a map, and
 * how a file on disk is cut and hashed in one pass. The in-memory helpers build on each other:
 * seeded bytes are fed to a Chunker, the resulting lengths are paired with SHA-256 digests, and
 * the finished map is the reference for the parser and the file cutter. The chunk lengths come
 * from the Chunker itself, so one test also pins them to fixed numbers.
 */
#include "core/chunks/chunk_map.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/chunks/chunker.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

namespace {

// The pinned lengths further down depend on this exact sequence: the engine, the seed and the
// low-byte-first order are all part of that expectation.
std::string random_bytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = random();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
    }
    return out;
}

// The chunk lengths of `data`, fed in pieces of `piece` bytes (0: all at once).
std::vector<std::uint32_t> cut(const std::string& data, std::size_t piece = 0,
                               ChunkSizes sizes = {}) {
    // One Chunker serves the whole input, since a chunk may span several pieces and its progress
    // must carry over between feeds.
    Chunker chunker(sizes);
    std::vector<std::uint32_t> lengths;
    std::uint32_t in_chunk = 0;
    auto p = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t at = 0; at < data.size();) {
        std::size_t n = piece ? std::min(piece, data.size() - at) : data.size() - at;
        // A feed may take less than it is offered, because it stops at a cut. The rest of the
        // piece is offered again, so one piece can yield several chunks.
        while (n > 0) {
            const std::size_t part = chunker.feed(p + at, n);
            in_chunk += static_cast<std::uint32_t>(part);
            at += part;
            n -= part;
            // Stores the length and restarts the count at zero in one step; without the reset, the
            // next length would include this chunk.
            if (chunker.cut()) lengths.push_back(std::exchange(in_chunk, 0));
        }
    }
    // The data may end without a cut, which leaves a short last chunk. If a cut fell exactly on
    // the end, the count is already zero and no empty chunk is added.
    if (in_chunk) lengths.push_back(in_chunk);
    return lengths;
}

Sha256::Digest digest_of(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

// The lengths add up to the data's size, so the chunks cover it without gaps or overlaps. The map
// keeps its default sizes, which must be the ones the cutting helper uses by default.
ChunkMap map_of(const std::string& data) {
    ChunkMap map;
    std::size_t at = 0;
    for (const std::uint32_t length : cut(data)) {
        map.chunks.push_back({length, digest_of(std::string_view(data).substr(at, length))});
        at += length;
    }
    return map;
}

}  // namespace

TEST(Chunker, CutsDoNotDependOnHowTheBytesArrive) {
    const std::string data = random_bytes(3 << 20, 1);
    const auto whole = cut(data);
    // Single bytes put a feed boundary at every position, while pieces of 100000 bytes are longer
    // than many chunks, so cuts also fall inside a piece.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                    std::size_t{100000}})
        EXPECT_EQ(cut(data, piece), whole) << piece;
}

TEST(Chunker, ChunksKeepToTheRulesSizes) {
    const ChunkSizes sizes;
    const auto lengths = cut(random_bytes(16 << 20, 2));
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_LE(lengths[i], sizes.max_size);
        // The last chunk is exempt from the minimum because the end of the data closes it,
        // wherever that falls.
        if (i + 1 < lengths.size()) {
            EXPECT_GE(lengths[i], sizes.min_size);
        }
        total += lengths[i];
    }
    EXPECT_EQ(total, std::uint64_t{16} << 20);
    // Normalised chunking keeps the average near avg_size.
    const double average = static_cast<double>(total) / static_cast<double>(lengths.size());
    EXPECT_GT(average, 0.75 * sizes.avg_size);
    EXPECT_LT(average, 1.5 * sizes.avg_size);
    // Bytes that repeat never match the masks: each chunk runs to max_size.
    const auto flat = cut(std::string(1 << 20, '\0'));
    // 1 MiB in four equal chunks makes each 262144 bytes. The fourth reaches the maximum just as
    // the data ends and must be counted once.
    EXPECT_EQ(flat, std::vector<std::uint32_t>(4, sizes.max_size));
}

// The cuts are part of the published maps' format: a launcher must cut a
// file where the publisher of any earlier version cut it.
TEST(Chunker, TheRuleCutsWhereItAlwaysHas) {
    const auto lengths = cut(random_bytes(1 << 20, 3));
    const std::vector<std::uint32_t> first(lengths.begin(), lengths.begin() + 6);
    EXPECT_EQ(first, (std::vector<std::uint32_t>{56947, 68265, 73845, 18126, 82597, 74634}));
}

TEST(Chunker, ChunksAfterAnInsertionAreTheSame) {
    const std::string before = random_bytes(8 << 20, 4);
    std::string after = before;
    // All bytes from offset 100000 on move by 3 MiB, so chunks can only be found again by content,
    // not by position.
    after.insert(100000, random_bytes(3 << 20, 5));
    const ChunkMap old_map = map_of(before), new_map = map_of(after);
    std::set<std::string> old_digests;
    for (const Chunk& c : old_map.chunks)
        old_digests.emplace(reinterpret_cast<const char*>(c.digest.data()), c.digest.size());
    // Counts bytes rather than chunks, as chunk sizes vary. The limit is 8388608 - 786432 =
    // 7602176 bytes, which leaves room for three chunks of the largest size.
    std::uint64_t reused = 0;
    for (const Chunk& c : new_map.chunks)
        if (old_digests.contains(
                std::string(reinterpret_cast<const char*>(c.digest.data()), c.digest.size())))
            reused += c.size;
    // Of the 11 MiB, all but the 3 inserted and about two chunks at the seams are there already.
    EXPECT_GT(reused, before.size() - 3 * 256 * 1024);
}

TEST(ChunkMap, WrittenAndReadBack) {
    const std::string data = random_bytes(1 << 20, 6);
    const ChunkMap map = map_of(data);
    const std::string bytes = write_chunk_map(map);
    // The size is exact: a header and one fixed-size record per chunk, with nothing between or
    // after them.
    EXPECT_EQ(bytes.size(), kChunkMapHeaderSize + map.chunks.size() * kChunkRecordSize);
    auto read = parse_chunk_map(bytes, data.size());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->sizes, map.sizes);
    ASSERT_EQ(read->chunks.size(), map.chunks.size());
    for (std::size_t i = 0; i < map.chunks.size(); ++i) {
        EXPECT_EQ(read->chunks[i].size, map.chunks[i].size);
        EXPECT_EQ(read->chunks[i].digest, map.chunks[i].digest);
    }
}

TEST(ChunkMap, RefusesWhatIsNotAMapOfTheFile) {
    const std::string data = random_bytes(1 << 20, 7);
    const std::string good = write_chunk_map(map_of(data));
    // Works on a copy of the good map, so the cases do not affect each other. The value is written
    // lowest byte first: 65000, or 0xFDE8, becomes E8 FD 00 00.
    const auto with_u32 = [&](std::size_t at, std::uint32_t v) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
        return bytes;
    };
    // The first offset is where the first record's size field lies; the second is where the final
    // record starts, so cutting there drops exactly one whole record.
    const std::size_t first = kChunkMapHeaderSize, last = good.size() - kChunkRecordSize;
    struct Case {
        const char* what;
        std::string bytes;
        std::uint64_t size;
    } cases[] = {
        {"empty", "", data.size()},
        {"another rule", "DMCHUNK2" + good.substr(8), data.size()},
        {"a record cut short", good.substr(0, good.size() - 1), data.size()},
        {"a byte after the last record", good + "x", data.size()},
        {"a file of another size", good, data.size() + 1},
        {"the file's last chunk missing", good.substr(0, last), data.size()},
        {"an average that is not a power of two", with_u32(12, 65000), data.size()},
        {"a minimum of 0", with_u32(8, 0), data.size()},
        {"chunks small enough to make an index huge", with_u32(8, 64), data.size()},
        {"a chunk of 0 bytes", with_u32(first, 0), data.size()},
        {"a chunk longer than the maximum", with_u32(first, (256 << 10) + 1), data.size()},
        {"a chunk shorter than the minimum", with_u32(first, 100), data.size()},
        {"chunks for an empty file", good, 0},
    };
    for (const Case& c : cases) EXPECT_FALSE(parse_chunk_map(c.bytes, c.size).ok()) << c.what;
    // An empty file's map has no chunk; the last chunk may be short.
    EXPECT_TRUE(parse_chunk_map(good.substr(0, kChunkMapHeaderSize), 0).ok());
}

TEST(CutFile, CutsAndHashesAsTheChunkerDoes) {
    const TempDir dir;
    const fs::path file = dir / "archive.bin";
    // Long enough that most of it is read ahead of the cut.
    const std::string data = random_bytes(9 << 20, 8);
    // The stream is a temporary that closes at the end of this statement, so the data is flushed
    // before the file is read.
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    const ChunkMap expected = map_of(data);
    std::vector<Chunk> chunks;
    std::uint64_t next_offset = 0;
    Sha256 whole;
    // The callback appends to the list without a lock, so it relies on calls that come one at a
    // time and in file order.
    auto size = cut_file(
        file, {},
        [&](std::uint64_t offset, const Chunk& chunk) {
            // The first chunk must start at 0 and each later one where the previous ended, which
            // rules out gaps, overlaps and reordering.
            EXPECT_EQ(offset, next_offset);
            next_offset += chunk.size;
            chunks.push_back(chunk);
        },
        &whole);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, data.size());
    // The caller finishes the whole-file hash, once the cutting is over; it must equal a hash of
    // the same bytes taken in memory.
    EXPECT_EQ(whole.finish(), digest_of(data));
    ASSERT_EQ(chunks.size(), expected.chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].size, expected.chunks[i].size);
        EXPECT_EQ(chunks[i].digest, expected.chunks[i].digest);
    }
    // A file that cannot be opened gives an error, not a size of 0 that would look like an empty
    // file.
    EXPECT_FALSE(cut_file(dir / "missing", {}, [](std::uint64_t, const Chunk&) {}).ok());
}
