/*
 * Starts the game or the Wine prefix setup in the game folder and keeps the program's error output
 * where that can be set up. A started game is then handed to a watch, polled until the game quits
 * or a set time has passed. Until that time is up, each poll also gathers the error output, which
 * can be read back as lines; afterwards it is dropped and no lines are left to read.
 */
#include "core/launch/launch.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/base/constants.h"
#include "core/base/overloaded.h"
#include "platform/game_command.h"
#include "platform/process.h"
#include "platform/text.h"

namespace dunmarr {

std::string exit_status_text(std::uint32_t code) {
    char buffer[32];
    // Codes with the top bit set read better in hex: 0xC0000005 gives "exit code: 0xc0000005",
    // while 3 gives "exit code: 3".
    if (code & 0x8000'0000u)
        std::snprintf(buffer, sizeof buffer, "exit code: 0x%x", code);
    else
        std::snprintf(buffer, sizeof buffer, "exit code: %u", code);
    return buffer;
}

std::string LaunchError::stderr_text() const {
    return std::visit(
        Overloaded{
            [](const NotFound& e) { return platform::path_text(e.path) + " not found"; },
            [](const WineMissing&) { return std::string("wine is not installed"); },
            [](const SpawnFailed& e) { return "could not start the game: " + e.source.message(); },
            [](const QuitEarly& e) {
                return "the game quit right after starting (" + exit_status_text(e.exit_code) + ")";
            },
        },
        detail_);
}

void StartedProgram::collect_errors() {
    if (errors) errors->collect();
}

std::vector<std::string> StartedProgram::error_lines() {
    std::vector<std::string> lines;
    if (!errors) return lines;
    // Asking for one byte over the limit tells output that just fits from output that was cut. If
    // a cut tail has no newline, npos + 1 wraps to 0 and the whole tail is kept as one line.
    const std::string tail = errors->tail(kErrorOutputLimit + 1);
    std::size_t at = 0;
    // A tail cut short starts within a line, which is dropped.
    if (tail.size() > kErrorOutputLimit) at = std::min(tail.find('\n') + 1, tail.size());
    // Blank lines are left out and a last line needs no newline: "a\r\n\nb" gives "a" and "b".
    while (at < tail.size()) {
        std::size_t end = tail.find('\n', at);
        if (end == std::string::npos) end = tail.size();
        std::string_view line(tail.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        at = end + 1;
    }
    return lines;
}

namespace {

// Starts `command` in the game folder, its standard error kept where it can be.
std::optional<StartedProgram> start_in(const std::filesystem::path& game_dir,
                                       const platform::GameCommand& command, std::error_code& ec) {
    // Failing to set up the error output does not stop the start: the program then runs without
    // it, and ec reports only the start itself.
    std::error_code unused;
    auto errors = platform::ErrorOutput::create(kErrorOutputLimit + 1, unused);
    auto process = platform::Process::start(command.program, command.args, game_dir, ec,
                                            errors ? &*errors : nullptr);
    if (!process) return std::nullopt;
    return StartedProgram{std::move(*process), std::move(errors)};
}

}  // namespace

Result<StartedProgram, LaunchError> start_game(const std::filesystem::path& game_dir) {
    const auto exe = game_dir / kGameExeName;
    std::error_code ec;
    // An error while looking at the file counts as not found too. Past this check ec is clear, so
    // SpawnFailed below carries the error of the start.
    if (!std::filesystem::is_regular_file(exe, ec)) return LaunchError(LaunchError::NotFound{exe});
    auto command = platform::game_command(exe);
    if (!command) return LaunchError(LaunchError::WineMissing{});
    auto started = start_in(game_dir, *command, ec);
    if (!started) return LaunchError(LaunchError::SpawnFailed{ec});
    return std::move(*started);
}

std::optional<StartedProgram> start_prefix_setup(const std::filesystem::path& game_dir,
                                                 std::error_code& ec) {
    ec.clear();
    if (!std::filesystem::is_regular_file(game_dir / kGameExeName, ec)) {
        // Looking for a missing file may set ec. Clearing it lets the caller tell the two empty
        // results apart: no error means there was nothing to run, an error means the start failed.
        ec.clear();
        return std::nullopt;
    }
    auto command = platform::wine_prefix_setup();
    if (!command) return std::nullopt;
    return start_in(game_dir, *command, ec);
}

GameWatch::GameWatch(StartedProgram game, WatchTiming timing, Clock::time_point start)
    : game_(std::move(game)), timing_(timing), deadline_(start + timing.window) {}

std::optional<GameWatch::Outcome> GameWatch::poll(Clock::time_point now) {
    std::error_code ec;
    game_.collect_errors();
    // The exit is tested before the deadline, so a game found ended on the last poll still counts
    // as quit early, whatever its code. The output was collected just before, so its error lines
    // can go with the report.
    if (auto code = game_.process.try_wait(ec)) return LaunchError(LaunchError::QuitEarly{*code});
    if (ec) return LaunchError(LaunchError::SpawnFailed{ec});
    if (now >= deadline_) {
        // The game plays on for hours: what it writes from now on goes nowhere.
        game_.errors.reset();
        return Started{};
    }
    return std::nullopt;
}

}  // namespace dunmarr
