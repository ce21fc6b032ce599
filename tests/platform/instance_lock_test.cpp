// One holder per game folder, whatever path spells it, and a later launcher's
// request reaching it.
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <gtest/gtest.h>

#include <optional>

#include "platform/folder.h"
#include "platform/instance_lock.h"
#include "support/temp_dir.h"

using namespace dunmarr;
namespace fs = std::filesystem;

namespace {

// Whether a request is waiting (on Windows this takes it, as the event resets itself).
bool request_waiting(const platform::InstanceLock& lock) {
#ifdef _WIN32
    return ::WaitForSingleObject(reinterpret_cast<HANDLE>(lock.requests()), 0) == WAIT_OBJECT_0;
#else
    pollfd fd{static_cast<int>(lock.requests()), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1;
#endif
}

}  // namespace

TEST(InstanceLock, OneHolderPerFolderWhomLaterLaunchersCanReach) {
    TempDir dir;
    const fs::path game = dir / "game";
    std::error_code ec;
    // The folder is made when it is missing.
    std::optional<platform::InstanceLock> first(std::in_place, game, dir / "state", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(first->held());
    EXPECT_TRUE(fs::is_directory(game));
    EXPECT_TRUE(fs::is_empty(game));  // the lock keeps no file in the game folder
    ASSERT_NE(first->requests(), -1);
    EXPECT_FALSE(request_waiting(*first));
    EXPECT_FALSE(first->ask_holder_to_show());

    {
        const platform::InstanceLock second(game, dir / "state", ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.requests(), -1);
        EXPECT_TRUE(second.ask_holder_to_show());
        EXPECT_TRUE(request_waiting(*first));
        first->take_requests();
        EXPECT_FALSE(request_waiting(*first));

        // Another folder has a lock of its own.
        const platform::InstanceLock elsewhere(dir / "other", dir / "state", ec);
        EXPECT_TRUE(elsewhere.held());
    }

    // Once the holder ends, the next launcher holds the lock; no one is left to ask.
    first.reset();
    const platform::InstanceLock next(game, dir / "state", ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(next.held());
    const platform::InstanceLock after(game, dir / "state", ec);
    EXPECT_FALSE(after.held());
    EXPECT_TRUE(after.ask_holder_to_show());
}

TEST(InstanceLock, EverySpellingOfTheFolderMeetsTheSameLock) {
    TempDir dir;
    const fs::path game = dir / "game";
    fs::create_directories(game / "sub");
    std::error_code ec;
    const platform::InstanceLock held(game, dir / "state", ec);
    ASSERT_TRUE(held.held()) << ec.message();

    std::vector<fs::path> spellings = {game / "sub" / ".."};
#ifndef _WIN32
    fs::create_directory_symlink(game, dir / "link");
    spellings.push_back(dir / "link");
#endif
    for (const fs::path& other : spellings) {
        // Without a request folder, or with another one: still refused.
        for (const fs::path& requests : {fs::path(), dir / "another-state"}) {
            const platform::InstanceLock second(other, requests, ec);
            EXPECT_FALSE(ec) << ec.message();
            EXPECT_FALSE(second.held()) << other.string();
        }
    }
}

TEST(FolderIdentity, NamesTheFolderNotItsPath) {
    TempDir dir;
    fs::create_directories(dir / "a" / "sub");
    fs::create_directories(dir / "b");
    std::error_code ec;
    const auto identity = [&](const fs::path& path) {
        const platform::Folder folder(path, ec);
        EXPECT_FALSE(ec) << path.string() << ": " << ec.message();
        return folder.identity(ec);
    };
    const std::string a = identity(dir / "a");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(identity(dir / "a" / "sub" / ".."), a);
    EXPECT_NE(identity(dir / "b"), a);
    // A folder made anew is another folder, even under the same name.
    fs::rename(dir / "a", dir / "old-a");
    fs::create_directories(dir / "a");
    EXPECT_NE(identity(dir / "a"), a);
    EXPECT_EQ(identity(dir / "old-a"), a);
}
