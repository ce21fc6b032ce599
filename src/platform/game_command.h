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

}  // namespace dunmarr::platform
