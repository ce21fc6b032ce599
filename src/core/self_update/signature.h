// Ed25519 signatures of published launchers: the operator signs the SHA-256 of
// the executable, and a launcher built with a public key accepts only an
// executable whose published hash carries a valid signature.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace dunmarr {

// Why a key could not be used or a signature not made; a one-line text. A type
// of its own because the values these functions return are texts too.
struct KeyError {
    std::string message;
};

// Whether signature_hex (128 hexadecimal digits) is a valid Ed25519 signature,
// made with the private key that belongs to public_key_hex (64 hexadecimal
// digits), of the 32 bytes written as hash_hex (64 hexadecimal digits). Any
// malformed input is simply not valid.
bool verify_launcher_signature(std::string_view public_key_hex, std::string_view hash_hex,
                               std::string_view signature_hex);

// The signature of hash_hex (as above) with an Ed25519 private key in PEM form
// ("openssl genpkey -algorithm ed25519"), in lower-case hexadecimal. The error
// is a one-line text.
Result<std::string, KeyError> sign_launcher_hash(std::string_view private_key_pem,
                                                 std::string_view hash_hex);

// The public key of such a private key, 64 lower-case hexadecimal digits: the
// value of the build setting DUNMARR_UPDATE_PUBLIC_KEY.
Result<std::string, KeyError> launcher_public_key(std::string_view private_key_pem);

}  // namespace dunmarr
