// The game manifest published by the update service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace dunmarr {

// One file of the game folder as the manifest lists it.
struct ManifestFile {
    std::string path;  // relative, "/"-separated
    std::uint64_t size = 0;
    std::string hash;  // SHA-256, 64 lower-case hexadecimal digits
};

// The local path of a manifest path that passed the path rules: the game
// folder followed by each "/"-separated segment.
std::filesystem::path game_file_path(const std::filesystem::path& game_dir, std::string_view manifest_path);

}  // namespace dunmarr
