// The SHA-256 of a byte string as manifests write it.
#pragma once

#include <string>
#include <string_view>

#include "core/files/sha256.h"

namespace dunmarr::test {

inline std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.finish_hex();
}

}  // namespace dunmarr::test
