/*
 * Maps a "/"-separated manifest path to a local path, appending its segments to the game folder.
 */
#include "core/manifest.h"

namespace dunmarr {

std::filesystem::path game_file_path(const std::filesystem::path& game_dir, std::string_view manifest_path) {
    std::filesystem::path out = game_dir;
    std::size_t start = 0;
    for (std::size_t slash; (slash = manifest_path.find('/', start)) != std::string_view::npos; start = slash + 1)
        out /= std::filesystem::path(manifest_path.substr(start, slash - start));
    // The text after the last slash, or the whole path without one.
    out /= std::filesystem::path(manifest_path.substr(start));
    return out;
}

}  // namespace dunmarr
