#include "core/launch/launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/stand_in_wine.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Polls a started game as the window's timer does; nullopt once it counts as started.
std::optional<LaunchError> watch(StartedProgram game, WatchTiming timing = {}) {
    // The watch takes the started program over by move, so the caller's object must not be used
    // afterwards.
    GameWatch watch(std::move(game), timing);
    for (;;) {
        // An empty result means undecided, so the loop goes on. The outcome is a variant: a
        // LaunchError is handed back as a copy, while Started becomes nullopt.
        if (auto outcome = watch.poll()) {
            if (auto* error = std::get_if<LaunchError>(&*outcome)) return *error;
            return std::nullopt;
        }
        std::this_thread::sleep_for(timing.poll);
    }
}

// A stand-in wine first on PATH and an empty game folder.
class Launch : public ::testing::Test {
  protected:
    // Starts the game of the folder and watches it with `timing`.
    std::optional<LaunchError> launch(WatchTiming timing = {}) {
        // Errors of the start itself and errors found by the watch come back through the same
        // optional, so a test tells them apart by kind().
        auto started = start_game(game.path());
        if (!started) return started.error();
        return watch(std::move(*started), timing);
    }

    StandInWine wine;
    TempDir game;
};

// Ends a stand-in game that wrote its process id to "pid".
void kill_game(const TempDir& game) {
    // The shell creates the file before it writes to it, so the loop waits for content, not for
    // existence. It gives up after about one second (100 times 10 ms).
    for (int i = 0; i < 100 && read_bytes(game / "pid").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // stoi stops at the newline that echo adds. If the file is still empty it throws, and the test
    // fails instead of signalling some wrong process.
    const auto pid = std::stoi(read_bytes(game / "pid"));
    ::kill(pid, SIGKILL);
}

}  // namespace

TEST(ExitStatusText, DecimalOrHexadecimalWhenBit31IsSet) {
    // The pair around bit 31 sets the border: 2147483647 (0x7fffffff) is the last value in
    // decimal, 2147483648 (0x80000000) the first in hexadecimal.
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
    // The words after the colon are the error code's own message, so they come from the C library
    // and not from the launcher.
    EXPECT_EQ(
        LaunchError(LaunchError::SpawnFailed{std::make_error_code(std::errc::permission_denied)})
            .stderr_text(),
        "could not start the game: Permission denied");
    EXPECT_EQ(LaunchError(LaunchError::QuitEarly{3221225477u}).stderr_text(),
              "the game quit right after starting (exit code: 0xc0000005)");
    EXPECT_EQ(LaunchError(LaunchError::QuitEarly{0}).stderr_text(),
              "the game quit right after starting (exit code: 0)");
}

TEST_F(Launch, MissingExecutableStartsNothing) {
    auto error = launch();
    ASSERT_TRUE(error);
    ASSERT_EQ(error->kind(), LaunchError::Kind::NotFound);
    EXPECT_EQ(error->stderr_text(), (game / "Wow.exe").string() + " not found");

    fs::create_directory(game / "Wow.exe");  // a folder of that name does not count
    error = launch();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LaunchError::Kind::NotFound);
    EXPECT_FALSE(fs::exists(game / "wine-args"));
}

TEST_F(Launch, WithoutWine) {
    NoWine no_wine;
    // The game file exists here, which leaves the missing wine as the one reason to fail.
    game.write("Wow.exe", "exit 0\n");
    auto error = launch();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LaunchError::Kind::WineMissing);
}

TEST_F(Launch, WineThatCannotRunIsASpawnFailure) {
    TempDir bin;
    // The literal is split because a hexadecimal escape takes as many digits as follow: in one
    // piece, the E of ELF would be read as part of \x7f. The file has the ELF magic but no usable
    // header, so it is found on PATH and then refused by the kernel.
    bin.write("wine",
              "\x7f"
              "ELF but not really",
              true);
    ScopedEnv path("PATH", bin.path().string());
    game.write("Wow.exe", "exit 0\n");
    auto error = launch();
    ASSERT_TRUE(error);
    ASSERT_EQ(error->kind(), LaunchError::Kind::SpawnFailed);
    EXPECT_EQ(error->stderr_text(), "could not start the game: Exec format error");
}

TEST_F(Launch, GameThatEndsAtOnceIsReportedWithItsCode) {
    // A process killed by a signal has no exit code of its own. It is reported the way shells do
    // it, as 128 plus the signal number: SIGKILL is 9, which gives 137.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"exit 0\n", 0}, {"exit 3\n", 3}, {"kill -9 $$\n", 128 + 9},  // ended by a signal
    };
    for (auto [script, code] : cases) {
        game.write("Wow.exe", script);
        const auto start = Clock::now();
        auto error = launch();
        ASSERT_TRUE(error) << script;
        ASSERT_EQ(error->kind(), LaunchError::Kind::QuitEarly) << script;
        EXPECT_EQ(std::get<LaunchError::QuitEarly>(error->detail()).exit_code, code) << script;
        EXPECT_LT(Clock::now() - start, 1s) << "one poll interval, not the whole window";
    }
}

// Standard error goes to a pipe: nothing of it is in the folder, or on disk.
TEST_F(Launch, GameRunsInItsFolderWithNullStreamsAndTheLaunchersEnvironment) {
    ScopedEnv mark("DUNMARR_TEST_MARK", "inherited");
    // The links are read through $$, the script's own process id. With /proc/self, readlink would
    // show its own standard output, which is the pipe of the command substitution.
    game.write(
        "Wow.exe",
        "pwd > cwd\n"
        "s0=$(readlink /proc/$$/fd/0) s1=$(readlink /proc/$$/fd/1) s2=$(readlink /proc/$$/fd/2)\n"
        "echo \"$s0 $s1 $s2\" > streams\n"
        "echo \"$DUNMARR_TEST_MARK\" > env\n"
        "exit 0\n");
    // An exit inside the window counts as an error even with code 0. Waiting for it also means
    // that the script has finished writing its files before they are read.
    ASSERT_TRUE(launch());
    // wine gets the bare file name and not a path, which works because it is started inside the
    // game folder.
    EXPECT_EQ(read_bytes(game / "wine-args"), "1\nWow.exe\n");
    EXPECT_EQ(read_bytes(game / "cwd"), fs::canonical(game.path()).string() + "\n");
    // The number in the brackets differs from run to run, so only the start of the text is
    // compared.
    EXPECT_TRUE(read_bytes(game / "streams").starts_with("/dev/null /dev/null pipe:["))
        << read_bytes(game / "streams");
    EXPECT_EQ(read_bytes(game / "env"), "inherited\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(game.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The whole listing is compared, so a log or temporary file left in the folder would fail the
    // test. It is sorted first because directory_iterator gives no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"Wow.exe", "cwd", "env", "streams", "wine-args"}));
}

// What the game wrote to standard error before it quit: its last lines, at
// most kErrorOutputLimit bytes of them, from the start of a line.
TEST_F(Launch, WhatAGameWritesToStandardErrorIsKeptCapped) {
    game.write("Wow.exe",
               "echo 'fixme:ntdll: not implemented' >&2\n"
               "echo 'err:module:import_dll Library d3d9.dll not found' >&2\n"
               "echo to-stdout\nexit 5\n");
    // Started by hand instead of through launch(), because error_lines() is asked of the GameWatch
    // after its outcome.
    auto started = start_game(game.path());
    ASSERT_TRUE(started);
    GameWatch watched(std::move(*started), {});
    std::optional<GameWatch::Outcome> outcome;
    while (!(outcome = watched.poll())) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::holds_alternative<LaunchError>(*outcome));
    EXPECT_EQ(watched.error_lines(),
              (std::vector<std::string>{"fixme:ntdll: not implemented",
                                        "err:module:import_dll Library d3d9.dll not found"}));

    // Much more than the cap: the first lines go, and the cut one with them.
    game.write("Wow.exe",
               "i=0; while [ $i -lt 500 ]; do echo \"fixme:line $i\" >&2; i=$((i+1)); done\n"
               "printf 'err:last' >&2\nexit 1\n");
    // The script writes 7398 bytes: 10 lines of 13 bytes, 90 of 14 and 400 of 15, then the 8 bytes
    // of "err:last".
    started = start_game(game.path());
    ASSERT_TRUE(started);
    GameWatch flood(std::move(*started), {});
    while (!(outcome = flood.poll())) std::this_thread::sleep_for(10ms);
    const auto lines = flood.error_lines();
    ASSERT_FALSE(lines.empty());
    // The last line has no newline at its end and must still be kept as a line.
    EXPECT_EQ(lines.back(), "err:last");
    EXPECT_EQ(lines[lines.size() - 2], "fixme:line 499");
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.size() + 1;
    // The sum counts a newline for the last line too, which has none; hence the one byte above the
    // limit. The lower bound leaves room for the line cut by the cap, which is at most 15 bytes
    // long.
    EXPECT_LE(bytes, kErrorOutputLimit + 1);
    EXPECT_GT(bytes, kErrorOutputLimit - 20);
    EXPECT_TRUE(lines.front().starts_with("fixme:line ")) << lines.front();
}

// Wine writes fixme lines for as long as the game runs. After the watch they
// go nowhere: nothing the game holds grows, and the game is not ended by it
// (the stand-in ignores SIGPIPE as every Wine process does, and goes on
// writing when a write fails, as Wine's debug output does).
TEST_F(Launch, WhatAGameWritesAfterTheWatchGoesNowhere) {
    game.write(
        "Wow.exe",
        "trap '' PIPE\necho $$ > pid\n"
        "while :; do echo 'fixme:d3d:wined3d_check_device_format not supported' >&2; done\n");
    auto started = start_game(game.path());
    ASSERT_TRUE(started);
    GameWatch watched(std::move(*started), {.window = 500ms, .poll = 20ms});
    std::optional<GameWatch::Outcome> outcome;
    while (!(outcome = watched.poll())) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::holds_alternative<GameWatch::Started>(*outcome));
    for (int i = 0; i < 100 && read_bytes(game / "pid").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // The id is kept as text without its newline, ready to be put into a /proc path.
    const std::string pid = read_bytes(game / "pid").substr(0, read_bytes(game / "pid").find('\n'));

    // What its standard error is: at most a full pipe, never a file that grows.
    const auto held = [&] {
        struct stat st {};
        // stat follows the /proc link to the open file itself, so even a file whose name was
        // already removed would show its size. If the game has ended the call fails and gives -1,
        // so the checks for 0 below also prove that it still runs.
        if (::stat(("/proc/" + pid + "/fd/2").c_str(), &st) != 0) return std::int64_t{-1};
        return S_ISREG(st.st_mode) ? std::int64_t{st.st_size} : std::int64_t{0};
    };
    std::this_thread::sleep_for(1s);
    const auto after_a_second = held();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(after_a_second, 0) << "bytes held for the game's standard error";
    EXPECT_EQ(held(), 0) << "bytes held for the game's standard error";
    std::uintmax_t in_folder = 0;
    for (const auto& entry : fs::directory_iterator(game.path()))
        if (entry.is_regular_file()) in_folder += entry.file_size();
    EXPECT_LT(in_folder, 4096u);

    // Polling again after the outcome is allowed and gives Started once more.
    outcome = watched.poll();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<GameWatch::Started>(*outcome)) << "the game still runs";
    EXPECT_TRUE(watched.error_lines().empty()) << "nothing is kept after the watch";
    // The script loops without end, so it would outlive the test if it were not killed.
    kill_game(game);
}

// Wine's prefix is set up before the game's first start, and only then.
TEST_F(Launch, ANewWinePrefixIsSetUpFirst) {
    std::error_code ec;
    EXPECT_FALSE(start_prefix_setup(game.path(), ec)) << "no Wow.exe: the start tells";
    game.write("Wow.exe", "exit 0\n");
    // An empty result with no error code means that there is nothing to set up; a failure would
    // show in ec.
    EXPECT_FALSE(start_prefix_setup(game.path(), ec)) << "a prefix set up already";
    EXPECT_FALSE(ec);

    // The setup script creates system.reg in the prefix. That file marks a prefix as set up: once
    // it exists, the last call of this part starts nothing.
    wine.new_prefix(
        "printf '%s\\n' \"$@\" > boot-args\nmkdir -p \"$WINEPREFIX\"\n"
        ": > \"$WINEPREFIX/system.reg\"\necho 'wine: created the configuration directory' >&2\n");
    auto setup = start_prefix_setup(game.path(), ec);
    ASSERT_TRUE(setup) << ec.message();
    std::optional<std::uint32_t> code;
    // Waits at most about five seconds. If the process has not ended by then, code stays empty and
    // the comparison with 0 fails.
    for (int i = 0; i < 500 && !code; ++i) {
        code = setup->process.try_wait(ec);
        if (!code) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(read_bytes(game / "boot-args"), "wineboot\n--init\n");  // started in the game folder
    EXPECT_EQ(setup->error_lines(),
              std::vector<std::string>{"wine: created the configuration directory"});
    EXPECT_FALSE(start_prefix_setup(game.path(), ec)) << "set up now";

    // Without WINEPREFIX the prefix is ~/.wine.
    TempDir home;
    ScopedEnv no_prefix("WINEPREFIX", std::nullopt);
    ScopedEnv home_env("HOME", home.path().string());
    EXPECT_TRUE(start_prefix_setup(game.path(), ec));
    home.write(".wine/system.reg", "");
    EXPECT_FALSE(start_prefix_setup(game.path(), ec));

    NoWine no_wine;
    // With the marker gone a setup would be due again, but without wine nothing is started and no
    // error is set.
    fs::remove(home / ".wine" / "system.reg");
    EXPECT_FALSE(start_prefix_setup(game.path(), ec));
    EXPECT_FALSE(ec);
}

TEST_F(Launch, RelativeGameFolder) {
    game.write("Wow.exe", "pwd > cwd\nexit 0\n");
    const auto saved = fs::current_path();
    fs::current_path(game.path().parent_path());
    auto started = start_game(game.path().filename());
    // The current folder belongs to the whole process, so it is put back before the first
    // assertion: a failing ASSERT returns at once and would leave later tests in the wrong folder.
    fs::current_path(saved);
    ASSERT_TRUE(started);
    auto error = watch(std::move(*started));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LaunchError::Kind::QuitEarly);
    EXPECT_EQ(read_bytes(game / "wine-args"), "1\nWow.exe\n");
}

TEST_F(Launch, GameStillRunningAfterTheWindowCountsAsStarted) {
    // exec lets sleep take over the shell's process id, so the id in the pid file is that of the
    // process kill_game has to end.
    game.write("Wow.exe", "echo $$ > pid\nexec sleep 30\n");
    const auto start = Clock::now();
    EXPECT_FALSE(launch({300ms, 100ms}));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1s);
    kill_game(game);
}

TEST_F(Launch, RealWatchWindowIsThreeSeconds) {
    EXPECT_EQ(WatchTiming{}.window, 3s);
    EXPECT_EQ(WatchTiming{}.poll, 100ms);
    game.write("Wow.exe", "echo $$ > pid\nsleep 2.5\nexit 7\n");
    const auto start = Clock::now();
    auto error = launch();
    const auto took = Clock::now() - start;
    ASSERT_TRUE(error);  // ended within the three seconds
    EXPECT_EQ(error->kind(), LaunchError::Kind::QuitEarly);
    // The game ends after 2.5 seconds, which leaves half a second for the 100 ms poll to notice it
    // before the window closes.
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 3s);
}
