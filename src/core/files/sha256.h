// Incremental SHA-256, with the digest as hexadecimal text. The hashing is the
// platform's (platform/sha256.h: CNG on Windows, OpenSSL's EVP elsewhere).
#pragma once

#include <cstddef>
#include <string>

#include "platform/sha256.h"

namespace dunmarr {

class Sha256 {
public:
    using Digest = platform::Sha256Hasher::Digest;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const void* data, std::size_t size);
    // Finishes the hash; the object then starts afresh.
    Digest finish();
    // finish() as 64 lower-case hexadecimal digits.
    std::string finish_hex();

    static std::string to_hex(const Digest& digest);

private:
    platform::Sha256Hasher hasher_;
};

}  // namespace dunmarr
