/*
 * Checks that clear_cache removes the Cache entry of a game folder and nothing beside it. The
 * tests lay out a game folder in a TempDir, clear it and look at what is left. Symbolic links must
 * go without their targets being touched, and failures must come back as an Io error in the
 * result.
 */
#include "core/files/cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

TEST(ClearCache, MissingFolderCountsAsCleared) {
    TempDir game;
    EXPECT_TRUE(clear_cache(game.path()).ok());
}

TEST(ClearCache, RemovesTheCacheAndNothingElse) {
    TempDir game;
    game.write("Cache/WDB/enUS/creaturecache.wdb", "x");
    game.write("Cache/Addons/a.txt", "x");
    game.write("Wow.exe", "game");
    game.write("WTF/Config.wtf", "cfg");
    game.write(".launcher-state.json", "{}");
    ASSERT_TRUE(clear_cache(game.path()).ok());
    EXPECT_FALSE(fs::exists(game / "Cache"));
    EXPECT_TRUE(fs::exists(game / "Wow.exe"));
    EXPECT_TRUE(fs::exists(game / "WTF/Config.wtf"));
    // The content is compared too, so a state file that was emptied or rewritten would fail the
    // test.
    EXPECT_EQ(read_bytes(game / ".launcher-state.json"), "{}");
}

TEST(ClearCache, LinkIsRemovedNotWhatItPointsTo) {
    TempDir game, elsewhere;
    elsewhere.write("keep.txt", "x");
    std::error_code ec;
    fs::create_directory_symlink(elsewhere.path(), game / "Cache", ec);
    // Windows allows links to administrators and developer mode only; Wine makes none.
    if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
    ASSERT_TRUE(clear_cache(game.path()).ok());
    // symlink_status looks at the link itself; fs::exists on the path alone would follow it and
    // ask about the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "Cache")));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
}

TEST(ClearCache, LinksInsideAreRemovedNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links, and Windows only for administrators";
#else
    TempDir game, elsewhere;
    elsewhere.write("keep/deep.txt", "x");
    elsewhere.write("file.txt", "x");
    game.write("Cache/WDB/a.wdb", "x");
    // One link to a folder deep in the cache and one to a file at its top: a removal that followed
    // the first would delete deep.txt.
    fs::create_directory_symlink(elsewhere / "keep", game / "Cache/WDB/linked");
    fs::create_symlink(elsewhere / "file.txt", game / "Cache/file-link");
    ASSERT_TRUE(clear_cache(game.path()).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "Cache")));
    EXPECT_TRUE(fs::exists(elsewhere / "keep/deep.txt"));
    EXPECT_TRUE(fs::exists(elsewhere / "file.txt"));
#endif
}

TEST(ClearCache, CacheThatIsAFileIsLeftAndReported) {
    TempDir game;
    game.write("Cache", "not a folder");
    auto result = clear_cache(game.path());
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().kind(), UpdateError::Kind::Io);
    // The text is the path, then the system's message for a path that is no folder.
    EXPECT_EQ(result.error().display_text(), (game / "Cache").string() + ": Not a directory");
    EXPECT_EQ(read_bytes(game / "Cache"), "not a folder");
}

TEST(ClearCache, FolderThatCannotBeEmptiedFails) {
    if (auto why = folder_permissions_do_not_apply()) GTEST_SKIP() << *why;
    TempDir game;
    game.write("Cache/WDB/a.wdb", "x");
    // Without write permission on WDB, a.wdb cannot be deleted, so Cache cannot be emptied.
    fs::permissions(game / "Cache/WDB", fs::perms::owner_read | fs::perms::owner_exec);
    auto result = clear_cache(game.path());
    // Restored before the assertions, since a failing ASSERT leaves the test at once and the
    // folder could then not be cleaned up.
    fs::permissions(game / "Cache/WDB", fs::perms::owner_all);
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().kind(), UpdateError::Kind::Io);
    // The error names Cache itself, not the folder inside it that refused.
    EXPECT_EQ(std::get<UpdateError::Io>(result.error().detail()).path, game / "Cache");
}

TEST(ClearCache, RelativeGameFolder) {
    TempDir game;
    game.write("Cache/a", "x");
    const auto saved = fs::current_path();
    fs::current_path(game.path());
    const bool ok = clear_cache(".").ok();
    // The working directory belongs to the whole process, so it is put back before anything is
    // checked and before the TempDir goes; the result waits in ok.
    fs::current_path(saved);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fs::exists(game / "Cache"));
}
