// Starting the game client and watching its first seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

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

// Starts the game folder's Wow.exe: no arguments, the game folder as working
// directory, null standard streams, the launcher's environment.
Result<platform::Process, LaunchError> start_game(const std::filesystem::path& game_dir);

struct WatchTiming {
    std::chrono::milliseconds window{3000};  // still running after this: started
    std::chrono::milliseconds poll{100};
};

// The first seconds of a started game, watched by looking without waiting:
// poll() every `timing.poll` until it gives the outcome.
class GameWatch {
  public:
    using Clock = std::chrono::steady_clock;
    struct Started {};  // still running at the end of the watch window
    using Outcome = std::variant<Started, LaunchError>;

    GameWatch(platform::Process game, WatchTiming timing, Clock::time_point start = Clock::now());

    // nullopt while the game runs within the watch window; then Started, or
    // the LaunchError of a game that ended (QuitEarly) or cannot be asked
    // (SpawnFailed).
    std::optional<Outcome> poll(Clock::time_point now = Clock::now());

    const WatchTiming& timing() const noexcept { return timing_; }

  private:
    platform::Process game_;
    WatchTiming timing_;
    Clock::time_point deadline_;
};

}  // namespace dunmarr
