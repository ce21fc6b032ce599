/*
 * Turns a folder identity of any length or bytes into a fixed-length lock name, the same for equal
 * identities.
 */
#include "platform/instance_lock.h"

#include "platform/product.h"
#include "platform/sha256.h"

namespace dunmarr::platform {

std::string instance_lock_name(std::string_view identity) {
    Sha256Hasher hasher;
    hasher.update(identity.data(), identity.size());
    const Sha256Hasher::Digest digest = hasher.finish();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = std::string(product::kId) + "-";
    // Half of the 32-byte digest, high four bits first: a byte 0x3f adds "3f".
    for (std::size_t i = 0; i < 16; ++i) {
        name += kDigits[digest[i] >> 4];
        name += kDigits[digest[i] & 0xf];
    }
    return name;
}

}  // namespace dunmarr::platform
