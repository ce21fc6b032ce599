// Ed25519 key pairs made in the test process (no openssl program needed, so
// the same tests run under Wine), and signature documents made with them.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust/ed25519.h"
#include "core/trust/signed_document.h"

namespace dunmarr::test {

struct TestKey {
    std::string pem;         // the private key, PEM
    std::string public_key;  // 64 lower-case hexadecimal digits

    explicit TestKey(std::nullptr_t) {}
    TestKey() {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
        if (key && out &&
            PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
            char* data = nullptr;
            const long size = BIO_get_mem_data(out.get(), &data);
            pem.assign(data, static_cast<std::size_t>(size));
        }
        if (auto key_hex = ed25519_public_key(pem)) public_key = std::move(*key_hex);
    }

    // A key pair read from its private key's PEM text (empty when it is not one).
    static TestKey from_pem(std::string pem_text) {
        TestKey key(nullptr);
        key.pem = std::move(pem_text);
        if (auto key_hex = ed25519_public_key(key.pem)) key.public_key = std::move(*key_hex);
        return key;
    }

    DocumentSignature sign(std::string_view bytes) const {
        auto sig = sign_ed25519(pem, bytes);
        return {public_key, sig ? std::move(*sig) : std::string()};
    }
};

// The signature document of `bytes` signed by each key in turn.
inline std::string signature_document(std::string_view bytes,
                                      std::initializer_list<const TestKey*> keys) {
    std::vector<DocumentSignature> signatures;
    for (const TestKey* key : keys) signatures.push_back(key->sign(bytes));
    return signature_document_json(signatures);
}

}  // namespace dunmarr::test
