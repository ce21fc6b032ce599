// The game's cache folder, which the player may delete from the tools panel.
#pragma once

#include <filesystem>

#include "core/base/update_error.h"

namespace dunmarr {

// Removes every cache folder of the game folder with everything in it. A folder
// that does not exist counts as removed. Only folders are removed: a cache entry
// that is a file is left alone and reported. Stops at the first failure (Io with
// the folder's path); parts of the folder may be gone by then.
UpdateResult<Ok> clear_cache(const std::filesystem::path& game_dir);

}  // namespace dunmarr
