// Where the game folder is, and whether it holds an installation.
#pragma once

#include <filesystem>

namespace dunmarr {

// LAUNCHER_GAME_DIR when set (unchanged), else the folder of the running
// executable, else ".". Evaluated afresh at every call.
std::filesystem::path resolve_game_dir();

// Installed when LAUNCHER_GAME_DIR is set, or when the game folder holds the
// state file as a regular file.
bool is_installed();

}  // namespace dunmarr
