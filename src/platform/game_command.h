// The command that starts the game client on this system.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace dunmarr::platform {

// How the game client is started: on Linux through Wine ("wine Wow.exe"), on
// Windows the executable itself. nullopt when the needed runner is not installed.
struct GameCommand {
    std::filesystem::path program;
    std::vector<OsString> args;
};
std::optional<GameCommand> game_command(const std::filesystem::path& exe_path);

// Linux: the command that sets up the Wine prefix the game runs in ("wine
// wineboot --init", Wine found as game_command finds it) when that prefix
// has never been set up: the folder WINEPREFIX names, or ~/.wine, holds no
// "system.reg". nullopt when it has been, when there is no Wine, when there
// is no home folder to hold the prefix, and on Windows.
std::optional<GameCommand> wine_prefix_setup();

}  // namespace dunmarr::platform
