// dunmarr-cli sync against nginx, interrupted half-way by a signal: the next
// run continues from the partial file, transfers only the remainder and ends
// with the exact file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/files/sha256.h"
#include "core/files/state.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

namespace {

// Runs dunmarr-cli sync; returns its pid.
pid_t spawn_sync(const std::string& url, const fs::path& game) {
    // Both strings must outlive the spawn call, since argv points into them. posix_spawn takes
    // char* but does not change the text, which is why the const_casts are allowed; the null
    // pointer ends the list.
    const std::string cli = DUNMARR_CLI_PATH, dir = game.string();
    std::vector<char*> argv = {const_cast<char*>(cli.c_str()), const_cast<char*>("sync"),
                               const_cast<char*>(url.c_str()), const_cast<char*>(dir.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno. Turning a failure into -1
    // lets callers test for a pid above 0.
    const int rc = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the child and folds both ways of ending into one number, as shells do: an exit code
// stays as it is, and death by SIGKILL (9) becomes 128 + 9 = 137.
int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Interruption {
    const char* name;
    int signal;
    int exit_status;  // of the interrupted run
};

// googletest finds this function by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const Interruption& i, std::ostream* os) {
    *os << i.name;
}

class SyncInterrupted : public ::testing::TestWithParam<Interruption> {};

TEST_P(SyncInterrupted, NextRunTransfersOnlyTheRemainder) {
    const auto nginx = test::NginxServer::binary();
    if (!nginx) GTEST_SKIP() << "nginx is not installed";
    const Interruption& how = GetParam();

    const TempDir base;
    const fs::path www = base / "www", game = base / "game";
    fs::create_directories(www / "files" / "Data");

    constexpr std::size_t kSize = 8u << 20;
    std::string content(kSize, '\0');
    // The bytes vary with the offset, so a remainder joined at the wrong place shows in the final
    // comparison.
    for (std::size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(www / "files" / "Data" / "common.MPQ", std::ios::binary)
        .write(content.data(), kSize);
    Sha256 h;
    h.update(content.data(), kSize);
    std::ofstream(www / "version.json") << nlohmann::json{
        {"version", "v1"},
        {"baseUrl", "files"},
        {"files",
         {{{"path", "Data/common.MPQ"},
           {"size", kSize},
           {"hash", h.finish_hex()}}}}}.dump();

    // 4 MiB/s: the first run is still downloading when the signal comes.
    test::NginxServer server(*nginx, www, "limit_rate 4m;");
    ASSERT_TRUE(server.running()) << server.log();
    const std::string url = server.url("/version.json");
    const fs::path partial = game / "Data" / "common.MPQ.part";

    const pid_t first = spawn_sync(url, game);
    ASSERT_GT(first, 0);
    // Gives 0 while the file does not exist yet; the error_code overload keeps that from throwing.
    auto partial_size = [&] {
        std::error_code ec;
        const auto size = fs::file_size(partial, ec);
        return ec ? 0 : size;
    };
    // Polls for up to 500 x 20 ms = 10 s until 1 MiB of the 8 has arrived. At the limited rate the
    // whole file takes about 2 s, which leaves time for the signal.
    for (int i = 0; i < 500 && partial_size() < (1u << 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(first, how.signal);
    // The process is gone after this, so the partial size read below can no longer grow.
    EXPECT_EQ(wait_exit(first), how.exit_status);

    ASSERT_TRUE(fs::exists(partial));
    const auto kept = fs::file_size(partial);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, kSize);
    EXPECT_TRUE(state_exists(game)) << "the check phase saved the state before downloading";

    const pid_t second = spawn_sync(url, game);
    ASSERT_GT(second, 0);
    ASSERT_EQ(wait_exit(second), 0);

    std::ifstream in(game / "Data" / "common.MPQ", std::ios::binary);
    const std::string got{std::istreambuf_iterator<char>(in), {}};
    // Compared with == so that a mismatch does not print two strings of 8 MiB.
    EXPECT_TRUE(got == content) << "the file is byte-identical";
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(load_state(game).manifest_version, "v1");

    // The last request for the file asked for the remainder and got only that.
    std::istringstream log(server.access_log());
    std::string line, last;
    while (std::getline(log, line))
        if (line.starts_with("/files/Data/common.MPQ")) last = line;
    // With 1048576 bytes kept, the line would end in 206 "bytes=1048576-" 7340032: the request
    // starts at the first missing byte, and 8388608 - 1048576 bytes are sent.
    EXPECT_EQ(last, "/files/Data/common.MPQ 206 \"bytes=" + std::to_string(kept) + "-\" " +
                        std::to_string(kSize - kept));
}

// SIGINT can be handled by the program, SIGKILL cannot, so the second case shows that resuming
// does not depend on an orderly end.
INSTANTIATE_TEST_SUITE_P(Signals, SyncInterrupted,
                         ::testing::Values(Interruption{"paused_by_sigint", SIGINT, 130},
                                           Interruption{"killed", SIGKILL, 128 + SIGKILL}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
