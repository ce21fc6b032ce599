// Starting the game client and watching its first seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/base/result.h"
#include "platform/process.h"

namespace dunmarr {

// Why the game did not start.
class LaunchError {
  public:
    struct NotFound {
        std::filesystem::path path;
    };                      // no Wow.exe where it was looked for
    struct WineMissing {};  // Linux: no `wine` to run it with
    struct SpawnFailed {
        std::error_code source;
    };
    struct QuitEarly {
        std::uint32_t exit_code;
    };  // ended within the watch window

    enum class Kind { NotFound, WineMissing, SpawnFailed, QuitEarly };
    using Detail = std::variant<NotFound, WineMissing, SpawnFailed, QuitEarly>;

    template <class K>
    requires std::is_constructible_v<Detail, K&&> LaunchError(K&& detail)
        : detail_(std::forward<K>(detail)) {}

    Kind kind() const noexcept { return static_cast<Kind>(detail_.index()); }
    const Detail& detail() const noexcept { return detail_; }

    // The standard-error text: "… not found", "wine is not installed",
    // "could not start the game: …", "the game quit right after starting (…)".
    std::string stderr_text() const;

  private:
    Detail detail_;
};

// "exit code: 3", or for a code with bit 31 set "exit code: 0xc0000005".
std::string exit_status_text(std::uint32_t code);

// A program the launcher started and, where it is kept (Linux), what the
// program writes to standard error: a pipe that must be collected from while
// it is kept (the program waits while it is full), and reset once nothing
// more of it is wanted, after which the program's writes go nowhere.
struct StartedProgram {
    platform::Process process;
    std::optional<platform::ErrorOutput> errors;

    // Reads what the program wrote since the last call, without waiting.
    void collect_errors();

    // The last lines of what it wrote to standard error, at most
    // kErrorOutputLimit bytes of them, each without its line feed and without
    // empty ones; none where nothing is kept.
    std::vector<std::string> error_lines();
};
inline constexpr std::size_t kErrorOutputLimit = 4096;

// Starts the game folder's Wow.exe: no arguments, the game folder as working
// directory, null standard input and output, standard error kept where the
// system allows (else the null device), the launcher's environment.
Result<StartedProgram, LaunchError> start_game(const std::filesystem::path& game_dir);

// Linux: starts Wine's setting up of a prefix that has never been set up
// (platform::wine_prefix_setup), which otherwise happens while the game
// first starts, with windows of its own, after the launcher has closed.
// Started like the game. nullopt when nothing must run (no Wow.exe, no Wine,
// a prefix already set up, Windows) or when it cannot be started (ec set;
// the game's start then tells what is wrong).
std::optional<StartedProgram> start_prefix_setup(const std::filesystem::path& game_dir,
                                                 std::error_code& ec);

struct WatchTiming {
    std::chrono::milliseconds window{3000};  // still running after this: started
    std::chrono::milliseconds poll{100};
    // How long Wine may take to set up a new prefix before the game starts anyway.
    std::chrono::milliseconds prefix_setup{std::chrono::minutes(2)};
};

// The first seconds of a started game, watched by looking without waiting:
// poll() every `timing.poll` until it gives the outcome.
class GameWatch {
  public:
    using Clock = std::chrono::steady_clock;
    struct Started {};  // still running at the end of the watch window
    using Outcome = std::variant<Started, LaunchError>;

    GameWatch(StartedProgram game, WatchTiming timing, Clock::time_point start = Clock::now());

    // nullopt while the game runs within the watch window; then Started, or
    // the LaunchError of a game that ended (QuitEarly) or cannot be asked
    // (SpawnFailed). Each call collects the game's standard error; from
    // Started on nothing more of it is kept.
    std::optional<Outcome> poll(Clock::time_point now = Clock::now());

    const WatchTiming& timing() const noexcept { return timing_; }
    // What the game wrote to standard error (StartedProgram::error_lines).
    std::vector<std::string> error_lines() { return game_.error_lines(); }

  private:
    StartedProgram game_;
    WatchTiming timing_;
    Clock::time_point deadline_;
};

}  // namespace dunmarr
