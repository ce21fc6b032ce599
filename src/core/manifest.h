// The game manifest published by the update service.
#pragma once

#include <cstdint>
#include <string>

namespace dunmarr {

// One file of the game folder as the manifest lists it.
struct ManifestFile {
    std::string path;  // relative, "/"-separated
    std::uint64_t size = 0;
    std::string hash;  // SHA-256, 64 lower-case hexadecimal digits
};

}  // namespace dunmarr
