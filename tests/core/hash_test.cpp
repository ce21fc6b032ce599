#include "core/files/hash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

TEST(HashFile, LimitsAndContinuation) {
    const TempDir dir;
    const fs::path file = dir / "hashed.bin";
    std::string content(3 * (1 << 20) + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));

    Sha256 whole;
    whole.update(content.data(), content.size());
    const std::string expected = whole.finish_hex();

    auto all = hash_file(file, kWholeFile);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->finish_hex(), expected);

    // A partial state continued with the rest gives the digest of the whole file.
    const std::uint64_t split = (1 << 20) + 5;
    auto part = hash_file(file, split);
    ASSERT_TRUE(part.ok());
    part->update(content.data() + split, content.size() - split);
    EXPECT_EQ(part->finish_hex(), expected);

    auto none = hash_file(file, 0);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->finish_hex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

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
