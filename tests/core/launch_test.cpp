#include "core/launch/launch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "stand_in_wine.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the game of `game` and watches it with `timing`.
std::optional<LaunchError> launch(const TempDir& game, WatchTiming timing = {}) {
    auto started = start_game(game.path());
    if (!started) return started.error();
    return watch_game_start(*started, timing);
}

// Ends a stand-in game that wrote its process id to "pid".
void kill_game(const TempDir& game) {
    for (int i = 0; i < 100 && read_bytes(game / "pid").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    const auto pid = std::stoi(read_bytes(game / "pid"));
    ::kill(pid, SIGKILL);
}

}  // namespace

TEST(ExitStatusText, DecimalOrHexadecimalWhenBit31IsSet) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "exit code: 0"},
        {3, "exit code: 3"},
        {2147483647, "exit code: 2147483647"},
        {2147483648u, "exit code: 0x80000000"},
        {3221225477u, "exit code: 0xc0000005"},
        {4294967295u, "exit code: 0xffffffff"},
    };
    for (auto [code, text] : cases) EXPECT_EQ(exit_status_text(code), text) << code;
}

TEST(LaunchErrorText, EveryKind) {
    EXPECT_EQ(LaunchError(LaunchError::NotFound{"/games/dm/Wow.exe"}).stderr_text(),
              "/games/dm/Wow.exe not found");
    EXPECT_EQ(LaunchError(LaunchError::WineMissing{}).stderr_text(), "wine is not installed");
    EXPECT_EQ(
        LaunchError(LaunchError::SpawnFailed{std::make_error_code(std::errc::permission_denied)})
            .stderr_text(),
        "could not start the game: Permission denied");
    EXPECT_EQ(LaunchError(LaunchError::QuitEarly{3221225477u}).stderr_text(),
              "the game quit right after starting (exit code: 0xc0000005)");
    EXPECT_EQ(LaunchError(LaunchError::QuitEarly{0}).stderr_text(),
              "the game quit right after starting (exit code: 0)");
}

TEST(Launch, MissingExecutableStartsNothing) {
    StandInWine wine;
    TempDir game;
    auto error = launch(game);
    ASSERT_TRUE(error);
    ASSERT_EQ(error->kind(), LaunchError::Kind::NotFound);
    EXPECT_EQ(error->stderr_text(), (game / "Wow.exe").string() + " not found");

    fs::create_directory(game / "Wow.exe");  // a folder of that name does not count
    error = launch(game);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LaunchError::Kind::NotFound);
    EXPECT_FALSE(fs::exists(game / "wine-args"));
}

TEST(Launch, WithoutWine) {
    NoWine no_wine;
    TempDir game;
    game.write("Wow.exe", "exit 0\n");
    auto error = launch(game);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LaunchError::Kind::WineMissing);
}

TEST(Launch, WineThatCannotRunIsASpawnFailure) {
    TempDir bin;
    bin.write("wine",
              "\x7f"
              "ELF but not really",
              true);
    ScopedEnv path("PATH", bin.path().string());
    TempDir game;
    game.write("Wow.exe", "exit 0\n");
    auto error = launch(game);
    ASSERT_TRUE(error);
    ASSERT_EQ(error->kind(), LaunchError::Kind::SpawnFailed);
    EXPECT_EQ(error->stderr_text(), "could not start the game: Exec format error");
}

TEST(Launch, GameThatEndsAtOnceIsReportedWithItsCode) {
    StandInWine wine;
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"exit 0\n", 0}, {"exit 3\n", 3}, {"kill -9 $$\n", 128 + 9},  // ended by a signal
    };
    for (auto [script, code] : cases) {
        TempDir game;
        game.write("Wow.exe", script);
        const auto start = Clock::now();
        auto error = launch(game);
        ASSERT_TRUE(error) << script;
        ASSERT_EQ(error->kind(), LaunchError::Kind::QuitEarly) << script;
        EXPECT_EQ(std::get<LaunchError::QuitEarly>(error->detail()).exit_code, code) << script;
        EXPECT_LT(Clock::now() - start, 1s) << "one poll interval, not the whole window";
    }
}

TEST(Launch, GameRunsInItsFolderWithNullStreamsAndTheLaunchersEnvironment) {
    StandInWine wine;
    ScopedEnv mark("DUNMARR_TEST_MARK", "inherited");
    TempDir game;
    game.write(
        "Wow.exe",
        "pwd > cwd\n"
        "s0=$(readlink /proc/$$/fd/0) s1=$(readlink /proc/$$/fd/1) s2=$(readlink /proc/$$/fd/2)\n"
        "echo \"$s0 $s1 $s2\" > streams\n"
        "echo \"$DUNMARR_TEST_MARK\" > env\n"
        "exit 0\n");
    ASSERT_TRUE(launch(game));
    EXPECT_EQ(read_bytes(game / "wine-args"), "1\nWow.exe\n");
    EXPECT_EQ(read_bytes(game / "cwd"), fs::canonical(game.path()).string() + "\n");
    EXPECT_EQ(read_bytes(game / "streams"), "/dev/null /dev/null /dev/null\n");
    EXPECT_EQ(read_bytes(game / "env"), "inherited\n");
}

TEST(Launch, RelativeGameFolder) {
    StandInWine wine;
    TempDir game;
    game.write("Wow.exe", "pwd > cwd\nexit 0\n");
    const auto saved = fs::current_path();
    fs::current_path(game.path().parent_path());
    auto started = start_game(game.path().filename());
    fs::current_path(saved);
    ASSERT_TRUE(started);
    auto error = watch_game_start(*started);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LaunchError::Kind::QuitEarly);
    EXPECT_EQ(read_bytes(game / "wine-args"), "1\nWow.exe\n");
}

TEST(Launch, GameStillRunningAfterTheWindowCountsAsStarted) {
    StandInWine wine;
    TempDir game;
    game.write("Wow.exe", "echo $$ > pid\nexec sleep 30\n");
    const auto start = Clock::now();
    EXPECT_FALSE(launch(game, {300ms, 100ms}));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1s);
    kill_game(game);
}

TEST(Launch, RealWatchWindowIsThreeSeconds) {
    EXPECT_EQ(WatchTiming{}.window, 3s);
    EXPECT_EQ(WatchTiming{}.poll, 100ms);
    StandInWine wine;
    TempDir game;
    game.write("Wow.exe", "echo $$ > pid\nsleep 2.5\nexit 7\n");
    const auto start = Clock::now();
    auto error = launch(game);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(error);  // ended within the three seconds
    EXPECT_EQ(error->kind(), LaunchError::Kind::QuitEarly);
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 3s);
}
