// The known-good file records kept in the game folder.
#pragma once

#include <filesystem>

namespace dunmarr {

// True when the game folder holds the state file as a regular file.
bool state_exists(const std::filesystem::path& game_dir);

}  // namespace dunmarr
