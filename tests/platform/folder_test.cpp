// Listing a folder and removing a folder only when it is empty, through an
// open folder.
#include "platform/folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/refusal.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

// The tests open a Folder on a temporary directory and then work through it by relative names,
// checking the outcome with std::filesystem on the full paths. Each call reports through the
// shared error_code, which is read before the next call can overwrite it.
TEST(FolderEntries, NamesAreListedWithoutTheDotEntries) {
    TempDir dir;
    write_bytes(dir / "a.txt", "a");
    fs::create_directories(dir / "sub/deeper");
    std::error_code ec;
    const platform::Folder folder(dir.path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    auto names = folder.names(ec);
    ASSERT_FALSE(ec) << ec.message();
    // The order of a listing is not fixed, so the names are sorted first. Only "sub" appears, not
    // "deeper", because the listing does not descend.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"a.txt", "sub"}));
    const platform::Folder sub = folder.subfolder("sub/deeper", false, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(sub.names(ec).empty());
    EXPECT_FALSE(ec);
}

TEST(FolderEntries, OnlyAnEmptyFolderIsRemoved) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    write_bytes(dir / "full/file", "kept");
    write_bytes(dir / "file", "kept");
    std::error_code ec;
    const platform::Folder folder(dir.path(), ec);
    ASSERT_FALSE(ec) << ec.message();

    folder.remove_empty_folder("empty", ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(fs::exists(dir / "empty"));
    // A folder with content, a plain file and an absent name must each set an error.
    for (const char* name : {"full", "file", "missing"}) {
        folder.remove_empty_folder(name, ec);
        EXPECT_TRUE(ec) << name;
    }
    EXPECT_EQ(read_bytes(dir / "full/file"), "kept");
    EXPECT_EQ(read_bytes(dir / "file"), "kept");
#ifndef _WIN32
    fs::create_directory(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "link");
    folder.remove_empty_folder("link", ec);
    // The link itself is refused: neither it nor the empty folder behind it may go.
    EXPECT_EQ(ec, make_error_code(platform::Refusal::Link));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_directory(dir / "target"));
#endif
}
