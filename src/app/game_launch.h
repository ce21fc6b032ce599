// The play action: start the game and close the launcher once it runs.
#pragma once

#include <filesystem>
#include <functional>

#include "core/launch/launch.h"

namespace dunmarr::ui {
class StatusRegion;
}

namespace dunmarr::app {

struct LaunchOptions {
    WatchTiming timing;
    // What happens when the game still runs at the end of the watch: the
    // launcher's event loop quits.
    std::function<void()> game_started;
};

// Starts Wow.exe of the game folder and watches it with a timer on the
// user-interface thread. On Linux, a Wine prefix that has never been set up
// is set up first (start_prefix_setup), the status saying so, for at most
// timing.prefix_setup; a setup that fails is logged and the game starts all
// the same. A game that quits within the watch is logged with what it wrote
// to standard error (the last lines, capped). User-interface thread.
void launch_game(ui::StatusRegion& status, const std::filesystem::path& game_dir,
                 const LaunchOptions& options = {});

// Writes the error's standard-error line and shows its kind in the window.
void report_launch_error(ui::StatusRegion& status, const LaunchError& error);

}  // namespace dunmarr::app
