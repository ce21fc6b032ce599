/*
 * Checks that HashingWriter puts its blocks on disk in order, continues a given hash state over
 * them and reports a failed write. The writer takes over an open file and a Sha256 state, write()
 * is called for each block, and finish() returns the final state or the error.
 */
#include "core/files/hashing_writer.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

namespace {

// A failed open is only recorded as a test failure; the file object is returned all the same.
std::unique_ptr<platform::OutputFile> open_file(const fs::path& path,
                                                platform::OutputFile::Mode mode) {
    std::error_code ec;
    auto file = std::make_unique<platform::OutputFile>(path, mode, ec);
    EXPECT_FALSE(ec) << ec.message();
    return file;
}

TEST(HashingWriter, WritesAndHashesEveryBlockInOrder) {
    const TempDir dir;
    const fs::path path = dir / "written.bin";
    std::ofstream(path, std::ios::binary) << "prefix";
    // Appending continues a file that already holds 6 bytes, so the state handed to the writer
    // must cover just those bytes for the final digest to match the whole file.
    Sha256 prefix;
    prefix.update("prefix", 6);

    std::string data(5'000'000, '\0');
    // The shifted term changes the pattern every 2048 bytes, so blocks written in the wrong order
    // would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 11));
    {
        HashingWriter writer(open_file(path, platform::OutputFile::Mode::Append),
                             std::move(prefix));
        // Blocks of many sizes, some larger than the writer's chunks.
        for (std::size_t at = 0, n = 1; at < data.size(); at += n, n = n * 7 % 3'000'001 + 1) {
            // The sizes run 1, 8, 57, 400, 2801 and on to over 2 million. The last is cut to what
            // is left, so the blocks add up to exactly 5,000,000 bytes.
            n = std::min(n, data.size() - at);
            ASSERT_TRUE(writer.write({data.data() + at, n}));
        }
        auto state = writer.finish();
        ASSERT_TRUE(state.ok()) << state.error().message();
        Sha256 expected;
        expected.update("prefix", 6);
        expected.update(data.data(), data.size());
        EXPECT_EQ(state->finish_hex(), expected.finish_hex());
    }
    std::string on_disk(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary)
        .read(on_disk.data(), static_cast<std::streamsize>(on_disk.size()));
    EXPECT_EQ(on_disk, "prefix" + data);
}

TEST(HashingWriter, ReportsAFailedWrite) {
#ifdef _WIN32
    GTEST_SKIP() << "a small file system of its own is mounted on Linux only";
#else
    // A full disk: a 1 MiB file system of its own, where the test may mount one.
    TempDir dir;
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1048576") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    {
        HashingWriter writer(open_file(dir / "full", platform::OutputFile::Mode::Truncate),
                             Sha256());
        const std::string block(300'000, 'x');
        bool refused = false;
        // Three blocks fit into 1,048,576 bytes and the fourth does not. The loop allows up to 100
        // because the test does not demand that the very write that overflows is the one refused.
        for (int i = 0; i < 100 && !refused; ++i) refused = !writer.write(block);
        EXPECT_TRUE(refused);
        EXPECT_EQ(writer.error(), std::errc::no_space_on_device);
        // The error is kept: finish() must report it again and not hand out a digest of incomplete
        // data.
        auto state = writer.finish();
        ASSERT_FALSE(state.ok());
        EXPECT_EQ(state.error(), std::errc::no_space_on_device);
    }
    ::umount2(dir.path().c_str(), MNT_DETACH);
#endif
}

}  // namespace
