// Where a folder picker opens for a path that may not exist yet.
#pragma once

#include <filesystem>
#include <optional>

namespace dunmarr {

// The first of path, its parent, the parent's parent, … that is an existing
// directory; nullopt when none is (an empty path, a drive that does not exist).
std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& path);

}  // namespace dunmarr
