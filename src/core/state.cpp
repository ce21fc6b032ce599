/*
 * Checks for the state file; a lookup error reads as absent, not thrown.
 */
#include "core/state.h"

#include "core/constants.h"

namespace dunmarr {

bool state_exists(const std::filesystem::path& game_dir) {
    std::error_code ec;
    return std::filesystem::is_regular_file(game_dir / kStateFileName, ec);
}

}  // namespace dunmarr
