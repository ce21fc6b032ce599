// Where the game is installed when the user has not chosen a folder.
#pragma once

#include <filesystem>
#include <string>

namespace dunmarr::platform {

// Where a new installation goes by default: "~/Games/DunMarr" on Linux,
// "%SystemDrive%\Games\DunMarr" on Windows (product_name is the last component).
std::filesystem::path default_install_location(const std::string& product_name);

}  // namespace dunmarr::platform
