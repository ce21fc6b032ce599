/*
 * Forwards hashing to the platform hasher and turns a finished digest into hexadecimal text, two
 * digits for each byte.
 */
#include "core/files/sha256.h"

namespace dunmarr {

Sha256::Sha256() = default;
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    hasher_.update(data, size);
}

Sha256::Digest Sha256::finish() {
    return hasher_.finish();
}

std::string Sha256::finish_hex() {
    return to_hex(finish());
}

std::string Sha256::to_hex(const Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high half comes first: byte 0xA5 at index 1 puts 'a' in out[2] and '5' in out[3].
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace dunmarr
