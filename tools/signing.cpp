/*
 * Loads signing keys, signs bytes with them and writes a document together with its signature
 * file. Deriving the public half while loading shows early that the PEM text holds a usable key,
 * and that half later labels the signature and any signing error.
 */
#include "tools/signing.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "core/trust/ed25519.h"
#include "core/trust/signed_document.h"
#include "platform/text.h"
#include "tools/publish.h"

namespace dunmarr::tools {

namespace fs = std::filesystem;

Result<SigningKey, std::string> read_signing_key(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // An empty file passes this check and is left to ed25519_public_key to judge.
    if (!in) return platform::path_text(file) + ": cannot be read";
    SigningKey key{text.str(), {}};
    auto public_key = ed25519_public_key(key.pem);
    if (!public_key) return platform::path_text(file) + ": " + public_key.error().message;
    key.public_key = std::move(*public_key);
    return key;
}

Result<std::string, KeyError> signature_document_for(std::string_view bytes,
                                                    std::span<const SigningKey> keys) {
    std::vector<DocumentSignature> signatures;
    for (const SigningKey& key : keys) {
        auto sig = sign_ed25519(key.pem, bytes);
        // One failing key ends the whole call, so no document with only some of the signatures is
        // returned; the id tells which key it was.
        if (!sig) return KeyError{"signing key " + key_id(key.public_key) + ": " + sig.error().message};
        signatures.push_back({key.public_key, std::move(*sig)});
    }
    return signature_document_json(signatures);
}

Result<Ok, std::string> write_signed(const fs::path& file, const std::string& bytes,
                                     std::span<const SigningKey> keys) {
    std::string signature;
    if (!keys.empty()) {
        auto document = signature_document_for(bytes, keys);
        if (!document) return std::move(document).error().message;
        signature = std::move(*document);
    }
    fs::path signature_file = file;
    // Appends to the whole name, keeping the extension: "launcher.json" becomes
    // "launcher.json.sig".
    signature_file += ".sig";
    if (auto failed = write_file_replacing(file, bytes)) return std::move(*failed);
    if (keys.empty()) {
        // A signature of the document this one replaces would only mislead.
        std::error_code ec;
        // A signature file that does not exist is no error here: remove then leaves `ec` clear.
        fs::remove(signature_file, ec);
        if (ec) return platform::path_text(signature_file) + ": " + ec.message();
        return Ok{};
    }
    if (auto failed = write_file_replacing(signature_file, signature)) return std::move(*failed);
    return Ok{};
}

std::string trusted_keys_setting(std::span<const SigningKey> keys) {
    std::string setting = "DUNMARR_TRUSTED_KEYS=";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Two keys give "DUNMARR_TRUSTED_KEYS=<first>;<second>", with no separator at the end.
        if (i) setting += ';';
        setting += keys[i].public_key;
    }
    return setting;
}

}  // namespace dunmarr::tools
