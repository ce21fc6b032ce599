#include "game_launch.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "launcher_window.h"
#include "weak_window.h"

namespace dunmarr::app {

namespace {
using W = ui::LauncherWindow;

W::LaunchFailure window_value(LaunchError::Kind kind) {
    switch (kind) {
        case LaunchError::Kind::NotFound:
            return W::LaunchFailure::ExeMissing;
        case LaunchError::Kind::WineMissing:
            return W::LaunchFailure::WineMissing;
        case LaunchError::Kind::SpawnFailed:
            return W::LaunchFailure::StartFailed;
        case LaunchError::Kind::QuitEarly:
            return W::LaunchFailure::ExitedEarly;
    }
    return W::LaunchFailure::StartFailed;
}
}  // namespace

void report_launch_error(W& window, const LaunchError& error) {
    std::fprintf(stderr, "%s\n", error.stderr_text().c_str());
    window.setLaunchError(window_value(error.kind()));
}

void launch_game(W& window, const std::filesystem::path& game_dir, const LaunchOptions& options) {
    window.setLaunchError(W::LaunchFailure::None);
    window.setCacheResult(W::CacheResult::None);

    auto started = start_game(game_dir);
    if (!started) {
        report_launch_error(window, started.error());
        return;
    }
    window.setLaunching(true);

    auto game_started =
        options.game_started ? options.game_started : [] { QCoreApplication::quit(); };
    try {
        std::thread([game = std::move(*started), timing = options.timing, weak = WeakWindow(window),
                     game_started = std::move(game_started)]() mutable {
            auto result = watch_game_start(game, timing);
            weak.post([result = std::move(result), game_started = std::move(game_started)](W& w) {
                if (!result) {
                    game_started();
                    return;
                }
                w.setLaunching(false);
                report_launch_error(w, *result);
            });
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Error: could not watch the game start: %s\n", e.what());
        std::exit(1);
    }
}

}  // namespace dunmarr::app
