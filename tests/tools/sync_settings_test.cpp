// dunmarr-cli sync and the game folder's settings file: the file's speed
// limit holds the sync, the command line's options win over it, and a file
// that cannot be used gives the defaults with one line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "core/base/constants.h"
#include "support/fake_service.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

namespace {

struct SyncRun {
    int status;
    std::string output;  // standard output and error
    std::chrono::duration<double> took;
};

SyncRun sync(const std::string& url, const fs::path& game, const std::string& options = {}) {
    const std::string command = std::string(DUNMARR_CLI_PATH) + " sync " + options + " '" + url +
                                "' '" + game.string() + "' 2>&1";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pipe ? ::pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output,
            std::chrono::steady_clock::now() - start};
}

}  // namespace

TEST(SyncSettings, TheFolderSettingsHoldTheSyncUnlessTheCommandLineSaysOtherwise) {
    test::FakeService service;
    const std::string data(192 * 1024, 'd');  // three seconds' worth at 64 KiB/s
    service.put("/g/files/data.bin", data);
    service.put("/g/version.json",
                nlohmann::json{{"version", "v1"},
                               {"baseUrl", "files"},
                               {"files", {{{"path", "data.bin"},
                                           {"size", data.size()},
                                           {"hash", test::sha256_hex(data)}}}}}
                    .dump());
    const std::string url = service.url("/g/version.json");
    const TempDir dir;
    const std::string settings = std::string(kLocalConfigFileName);

    // The folder's limit of 64 KiB a second holds the download.
    dir.write(fs::path("limited") / settings, R"({"downloadRateLimit": 65536})");
    const SyncRun limited = sync(url, dir / "limited");
    EXPECT_EQ(limited.status, 0) << limited.output;
    EXPECT_GT(limited.took, std::chrono::seconds(2)) << limited.output;

    // --limit-rate 0 lifts it for this sync.
    dir.write(fs::path("lifted") / settings, R"({"downloadRateLimit": 65536})");
    const SyncRun lifted = sync(url, dir / "lifted", "--limit-rate 0");
    EXPECT_EQ(lifted.status, 0) << lifted.output;
    EXPECT_LT(lifted.took, std::chrono::seconds(2)) << lifted.output;

    // An unusable file: the defaults, one line, and the file as it was.
    const fs::path bad = dir.write(fs::path("bad") / settings, R"({"parallelDownloads": 0})");
    const SyncRun defaults = sync(url, dir / "bad");
    EXPECT_EQ(defaults.status, 0) << defaults.output;
    EXPECT_NE(defaults.output.find("launcher.local.json: \"parallelDownloads\" is not a whole "
                                   "number from 1 to 8; the defaults are used"),
              std::string::npos)
        << defaults.output;
    EXPECT_EQ(read_bytes(bad), R"({"parallelDownloads": 0})");
}

// The closing line counts what was fetched, not the files' sizes: a partial
// file resumed costs only its rest.
TEST(SyncReport, SaysWhatWasFetched) {
    test::FakeService service;
    const std::string data(10000, 'd');
    service.put("/g/files/data.bin", data);
    service.put("/g/version.json",
                nlohmann::json{{"version", "v1"},
                               {"baseUrl", "files"},
                               {"files", {{{"path", "data.bin"},
                                           {"size", data.size()},
                                           {"hash", test::sha256_hex(data)}}}}}
                    .dump());
    const TempDir dir;
    dir.write("game/data.bin.part", data.substr(0, 4000));
    const SyncRun resumed = sync(service.url("/g/version.json"), dir / "game");
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_NE(resumed.output.find("v1: 1 file downloaded (6000 bytes fetched)\n"),
              std::string::npos)
        << resumed.output;
    const SyncRun again = sync(service.url("/g/version.json"), dir / "game");
    EXPECT_NE(again.output.find("v1: 0 files downloaded (0 bytes fetched)\n"), std::string::npos)
        << again.output;
}
