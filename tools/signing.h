// The publisher's side of signed documents: signing keys read from PEM files,
// and the signature document written beside a published document.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/trust/ed25519.h"

namespace dunmarr::tools {

struct SigningKey {
    std::string pem;         // the Ed25519 private key ("openssl genpkey -algorithm ed25519")
    std::string public_key;  // 64 lower-case hexadecimal digits
};

// Reads and checks an Ed25519 private key file; the error is a one-line text.
Result<SigningKey, std::string> read_signing_key(const std::filesystem::path& file);

// The signature document (one signature per key, in order) over `bytes`.
Result<std::string, KeyError> signature_document_for(std::string_view bytes,
                                                    std::span<const SigningKey> keys);

// Writes `bytes` to `file` and, with keys, its signature document to
// "<file>.sig", each through a ".tmp" twin and a rename; without keys a
// "<file>.sig" left from an earlier publication is deleted. The signature is
// made before anything is written, so a bad key leaves both as they were.
Result<Ok, std::string> write_signed(const std::filesystem::path& file, const std::string& bytes,
                                     std::span<const SigningKey> keys);

// The build setting that makes launchers trust these keys, for the operator.
std::string trusted_keys_setting(std::span<const SigningKey> keys);

}  // namespace dunmarr::tools
