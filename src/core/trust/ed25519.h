// Ed25519 signatures (PureEdDSA over the exact bytes of a message) with keys
// written as hexadecimal text: what the publisher signs and the launcher checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace dunmarr {

// Why a key could not be used or a signature not made; a one-line text. A type
// of its own because the values these functions return are texts too.
struct KeyError {
    std::string message;
};

inline constexpr std::size_t kPublicKeyHexDigits = 64;
inline constexpr std::size_t kSignatureHexDigits = 128;

// Whether signature_hex (128 hexadecimal digits) is a valid Ed25519 signature
// of message, made with the private key that belongs to public_key_hex (64
// hexadecimal digits). Any malformed input is simply not valid.
bool verify_ed25519(std::string_view public_key_hex, std::string_view message,
                    std::string_view signature_hex);

// The signature of message with an Ed25519 private key in PEM form
// ("openssl genpkey -algorithm ed25519"), in lower-case hexadecimal.
Result<std::string, KeyError> sign_ed25519(std::string_view private_key_pem,
                                           std::string_view message);

// The public key of such a private key, 64 lower-case hexadecimal digits.
Result<std::string, KeyError> ed25519_public_key(std::string_view private_key_pem);

// The per-entry signature of launcher.json: the message is the 32 bytes that
// hash_hex (64 hexadecimal digits) writes; malformed input is not valid.
bool verify_launcher_signature(std::string_view public_key_hex, std::string_view hash_hex,
                               std::string_view signature_hex);
Result<std::string, KeyError> sign_launcher_hash(std::string_view private_key_pem,
                                                 std::string_view hash_hex);

}  // namespace dunmarr
