// Changing a file in place: reads and writes at offsets, resizing, and what
// is refused.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include "platform/folder.h"
#include "platform/refusal.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::platform::OutputFile;

// The offsets follow one string: "ab" at 2 makes "01ab456789", "zz" at 12 extends it to 14 bytes
// with a gap at 10 and 11, and resizing to 5 leaves "01ab4", so the gap's bytes are not looked at.
TEST(OutputFileUpdate, ReadsWritesAndResizesInPlace) {
    TempDir dir;
    write_bytes(dir / "f", "0123456789");
    std::error_code ec;
    const platform::Folder folder(dir.path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    OutputFile file(folder, "f", OutputFile::Mode::Update, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(file.size(ec), 10u);

    char buffer[8] = {};
    EXPECT_EQ(file.read_at(6, buffer, sizeof buffer, ec), 4u) << "fewer at the end";
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Offset 10 is exactly the size: the end of the file is zero bytes with the error clear, so a
    // reading loop can stop on 0.
    EXPECT_EQ(file.read_at(10, buffer, sizeof buffer, ec), 0u);
    EXPECT_FALSE(ec);

    file.write_at(2, "ab", 2, ec);
    ASSERT_FALSE(ec) << ec.message();
    file.write_at(12, "zz", 2, ec);  // past the end: the file grows
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(file.size(ec), 14u);
    file.resize(5, ec);
    ASSERT_FALSE(ec) << ec.message();
    file.sync(ec);
    file.close(ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(read_bytes(dir / "f"), "01ab4");
}

TEST(OutputFileUpdate, OnlyAnExistingRegularFileIsOpened) {
    TempDir dir;
    std::error_code ec;
    const platform::Folder folder(dir.path(), ec);
    ASSERT_FALSE(ec);
    OutputFile missing(folder, "missing", OutputFile::Mode::Update, ec);
    EXPECT_TRUE(ec) << "never created";
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::create_directory(dir / "folder");
    // The entry exists this time, so the refusal comes from its being a folder.
    OutputFile folder_entry(folder, "folder", OutputFile::Mode::Update, ec);
    EXPECT_TRUE(ec);
#ifndef _WIN32
    // The link leads to an existing regular file that could be opened by itself, so the refusal
    // can only be about the link.
    write_bytes(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "link");
    OutputFile link(folder, "link", OutputFile::Mode::Update, ec);
    EXPECT_EQ(ec, make_error_code(platform::Refusal::Link));
#endif
}
