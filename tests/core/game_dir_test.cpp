/*
 * Checks how the game folder is chosen, when it counts as installed and how environment values are
 * read. LAUNCHER_GAME_DIR wins whenever it is set, otherwise the folder of the running executable
 * is used and a regular state file decides. Tests set or clear the variable through ScopedEnv
 * before they ask.
 */
#include "core/game_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/state.h"
#include "platform.h"
#include "scoped_env.h"

namespace fs = std::filesystem;
using namespace dunmarr;

class GameDir : public ::testing::Test {
protected:
    void SetUp() override {
        // Seed and test name make up the folder name, so tests of this fixture do not share one.
        // Removing it first clears what an aborted run left behind.
        dir_ = fs::temp_directory_path() /
               ("dunmarr-gamedir-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(GameDir, OverrideIsUsedUnchangedAndCountsAsInstalled) {
    // The override is not checked or made absolute; even an empty value counts as set.
    for (const char* value : {"/does/not/exist", "relative/dir", ""}) {
        ScopedEnv env("LAUNCHER_GAME_DIR", value);
        EXPECT_EQ(resolve_game_dir(), fs::path(value));
        EXPECT_TRUE(is_installed()) << value;
    }
}

TEST_F(GameDir, WithoutOverrideItIsTheExecutablesFolder) {
    ScopedEnv env("LAUNCHER_GAME_DIR", std::nullopt);
    auto exe = platform::executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(resolve_game_dir(), exe->parent_path());
}

TEST_F(GameDir, InstalledOnlyWithARegularStateFile) {
    EXPECT_FALSE(state_exists(dir_));
    fs::create_directory(dir_ / ".launcher-state.json");
    EXPECT_FALSE(state_exists(dir_)) << "a folder of that name does not count";
    fs::remove(dir_ / ".launcher-state.json");
    std::ofstream(dir_ / ".launcher-state.json") << "{}";
    EXPECT_TRUE(state_exists(dir_));
    EXPECT_FALSE(state_exists(dir_ / "missing"));
}

TEST_F(GameDir, InstalledTestLooksAtTheExecutablesFolder) {
    ScopedEnv env("LAUNCHER_GAME_DIR", std::nullopt);
    const fs::path state = resolve_game_dir() / ".launcher-state.json";
    // The next lines write beside the real test executable, so a state file already there must
    // stop the test before it is overwritten. The file is removed at the end because it would make
    // later checks see an installed game.
    ASSERT_FALSE(fs::exists(state));
    EXPECT_FALSE(is_installed());
    std::ofstream(state) << "{}";
    EXPECT_TRUE(is_installed());
    fs::remove(state);
}

TEST(Environment, UnicodeValuesOnly) {
    {
        ScopedEnv env("DUNMARR_TEST_VALUE", "ready \xc3\xa9");
        EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), "ready \xc3\xa9");
    }
    {
        ScopedEnv env("DUNMARR_TEST_VALUE", "");
        EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), "") << "an empty value is set";
    }
    for (const char* bad : {"\xff", "ready\xc3", "\xed\xa0\x80"}) {  // stray byte, cut sequence, surrogate
        ScopedEnv env("DUNMARR_TEST_VALUE", bad);
        EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), std::nullopt);
        EXPECT_EQ(platform::env_raw("DUNMARR_TEST_VALUE"), std::string(bad)) << "the raw value stays usable";
    }
    ScopedEnv unset("DUNMARR_TEST_VALUE", std::nullopt);
    EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), std::nullopt);
}
