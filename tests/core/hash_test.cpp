/*
 * Checks hash_file and hash_file_blocks against digests that Sha256 computes over the same bytes
 * held in memory. Each test writes a patterned file into its own TempDir, hashes the content in
 * one update for the expected value, then compares what comes back from disk. A returned state is
 * still open: it can take more bytes before finish_hex gives the digest.
 */
#include "core/files/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

TEST(HashFile, LimitsAndContinuation) {
    const TempDir dir;
    const fs::path file = dir / "hashed.bin";
    // Longer than the part read on the caller's thread, so that the rest is read ahead.
    std::string content(9 * (1 << 20) + 17, '\0');
    // 31 is odd, so 256 bytes in a row all differ (7, 38, 69, ...) and a shifted or missing piece
    // changes the digest.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));

    Sha256 whole;
    whole.update(content.data(), content.size());
    const std::string expected = whole.finish_hex();

    auto all = hash_file(file, kWholeFile);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->finish_hex(), expected);

    // A partial state continued with the rest gives the digest of the whole
    // file, whether the limit ends before reading ahead begins or after.
    for (const std::uint64_t split : {std::uint64_t{1 << 20} + 5, std::uint64_t{7 << 20} + 3}) {
        auto part = hash_file(file, split);
        ASSERT_TRUE(part.ok());
        part->update(content.data() + split, content.size() - split);
        EXPECT_EQ(part->finish_hex(), expected) << split;
    }

    auto none = hash_file(file, 0);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->finish_hex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // The stop is requested before the call, so the cancelled result does not depend on how fast
    // the file is read.
    std::stop_source stop;
    stop.request_stop();
    auto cancelled = hash_file(file, kWholeFile, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), std::errc::operation_canceled);

    fs::remove(file);
    auto missing = hash_file(file, kWholeFile);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(HashFile, BlocksOfAnySizeAcrossTheReads) {
    const TempDir dir;
    const fs::path file = dir / "blocks.bin";
    std::string content(6 * (1 << 20) + 1000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + 1);
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    Sha256 whole;
    whole.update(content.data(), content.size());
    const std::string expected = whole.finish_hex();

    // Blocks that end inside a read, on a read's end, and larger than a read.
    for (const std::uint64_t block_size : {std::uint64_t{100000}, std::uint64_t{kHashReadSize},
                                           std::uint64_t{3 << 20}}) {
        std::string expected_map;
        // Every block has its own digest, appended as raw bytes, and the last may be short:
        // 6,292,456 bytes in blocks of 3 MiB give two full blocks and one of 1000 bytes, so three
        // digests, 96 bytes.
        for (std::size_t at = 0; at < content.size(); at += block_size) {
            Sha256 block;
            block.update(content.data() + at,
                         std::min<std::size_t>(block_size, content.size() - at));
            const auto digest = block.finish();
            expected_map.append(reinterpret_cast<const char*>(digest.data()), digest.size());
        }
        std::string map;
        auto state = hash_file_blocks(file, block_size, map);
        ASSERT_TRUE(state.ok()) << block_size;
        EXPECT_EQ(state->finish_hex(), expected) << block_size;
        EXPECT_EQ(map, expected_map) << block_size;
    }
}
