// dunmarr-cli sync and the game folder's lock: a folder that a launcher (or
// another sync) works on is left alone, under whatever path it is named.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/instance_lock.h"
#include "support/fake_service.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

namespace {

// Runs the CLI through the shell and returns its exit code, then its standard output and error
// merged. The code is -1 if the pipe could not be opened or the process did not exit normally, so
// it cannot be mistaken for the CLI's own 0 or 1.
std::pair<int, std::string> sync(const std::string& url, const fs::path& game) {
    const std::string command =
        std::string(DUNMARR_CLI_PATH) + " sync '" + url + "' '" + game.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pipe ? ::pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace

TEST(SyncLock, AFolderInUseIsLeftAloneUnderAnyOfItsNames) {
    test::FakeService service;
    service.put("/g/files/Wow.exe", "game");
    service.put("/g/version.json",
                nlohmann::json{{"version", "v1"},
                               {"baseUrl", "files"},
                               {"files", {{{"path", "Wow.exe"},
                                           {"size", 4},
                                           {"hash", test::sha256_hex("game")}}}}}
                    .dump());
    const std::string url = service.url("/g/version.json");
    const TempDir dir;
    fs::create_directories(dir / "game");
    fs::create_directory_symlink(dir / "game", dir / "link");

    std::error_code ec;
    // An optional, so the lock can be released midway through the test. It is taken on the real
    // folder, while the sync below is given the link.
    std::optional<platform::InstanceLock> launcher(std::in_place, dir / "game", dir / "state", ec);
    ASSERT_TRUE(launcher->held()) << ec.message();
    const auto [refused, line] = sync(url, dir / "link");
    EXPECT_EQ(refused, 1);
    // The message names the folder as the command line gave it, the link and not its target.
    EXPECT_EQ(line, "update failed: another launcher or dunmarr-cli sync is working on " +
                        (dir / "link").string() + "; nothing was changed\n");
    // The manifest was not even asked for: the lock is tried before anything is fetched.
    EXPECT_TRUE(service.requests("/g/version.json").empty());
    EXPECT_FALSE(fs::exists(dir / "game" / "Wow.exe"));

    // The same command with the lock released: its success shows that the lock alone caused the
    // refusal.
    launcher.reset();
    const auto [status, output] = sync(url, dir / "link");
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(fs::exists(dir / "game" / "Wow.exe"));
}
