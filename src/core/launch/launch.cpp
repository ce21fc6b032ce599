/*
 * Starts the game as a child process and turns each way this can fail into a LaunchError.
 * start_game() reports what goes wrong up to the spawn; the process it returns can be handed to a
 * GameWatch, whose poll() tells an early exit from a game that keeps running.
 */
#include "core/launch/launch.h"

#include <cstdio>

#include "core/base/constants.h"
#include "core/base/overloaded.h"
#include "platform/game_command.h"
#include "platform/process.h"
#include "platform/text.h"

namespace dunmarr {

std::string exit_status_text(std::uint32_t code) {
    // Either form takes at most 21 characters and the terminator, so nothing is cut off.
    char buffer[32];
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

Result<platform::Process, LaunchError> start_game(const std::filesystem::path& game_dir) {
    const auto exe = game_dir / kGameExeName;
    std::error_code ec;
    // With ec passed, a failed look at the disk does not throw and counts as not found.
    if (!std::filesystem::is_regular_file(exe, ec)) return LaunchError(LaunchError::NotFound{exe});
    auto command = platform::game_command(exe);
    if (!command) return LaunchError(LaunchError::WineMissing{});
    auto process = platform::Process::start(command->program, command->args, game_dir, ec);
    if (!process) return LaunchError(LaunchError::SpawnFailed{ec});
    return std::move(*process);
}

GameWatch::GameWatch(platform::Process game, WatchTiming timing, Clock::time_point start)
    : game_(std::move(game)), timing_(timing), deadline_(start + timing.window) {}

// The exit is asked for before the deadline, so a game found ended is QuitEarly even when the poll
// comes late, and whatever its exit code, 0 included.
std::optional<GameWatch::Outcome> GameWatch::poll(Clock::time_point now) {
    std::error_code ec;
    if (auto code = game_.try_wait(ec)) return LaunchError(LaunchError::QuitEarly{*code});
    if (ec) return LaunchError(LaunchError::SpawnFailed{ec});
    if (now >= deadline_) return Started{};
    return std::nullopt;
}

}  // namespace dunmarr
