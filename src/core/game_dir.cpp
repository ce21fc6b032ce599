/*
 * Picks the game folder and tests it for an installation.
 */
#include "core/game_dir.h"

#include "core/state.h"
#include "platform.h"

namespace dunmarr {

std::filesystem::path resolve_game_dir() {
    if (auto dir = platform::env_raw("LAUNCHER_GAME_DIR")) return std::filesystem::path(*dir);
    // A path without a parent, such as a bare file name, falls through to ".".
    if (auto exe = platform::executable_path(); exe && exe->has_parent_path())
        return exe->parent_path();
    return ".";
}

bool is_installed() {
    if (platform::env_raw("LAUNCHER_GAME_DIR")) return true;
    return state_exists(resolve_game_dir());
}

}  // namespace dunmarr
