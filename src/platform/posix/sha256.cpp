// SHA-256 through OpenSSL's EVP (libcrypto).
#include <openssl/evp.h>

#include <new>

#include "platform/sha256.h"

namespace dunmarr::platform {

namespace {
// The digest is fetched once: EVP_sha256() would make every initialisation
// look the implementation up again.
const EVP_MD* sha256_md() {
    // Initialised once even with several threads hashing, and kept until the program ends. When
    // the fetch yields null, EVP_sha256() stands in.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}
}  // namespace

// Owns the OpenSSL context and starts the digest on construction, so update() can follow at once.
struct Sha256Hasher::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    State() {
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha256_md(), nullptr) != 1)
            throw std::bad_alloc();
    }
    ~State() { EVP_MD_CTX_free(ctx); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {}
Sha256Hasher::~Sha256Hasher() = default;
// A move leaves the source's state_ null; until it is assigned again, calling update() or finish()
// on it would dereference null.
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->ctx, data, size);
}

Sha256Hasher::Digest Sha256Hasher::finish() {
    Digest digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, digest.data(), &len);
    // Finalising ends the context's digest; starting it anew lets the same hasher take another
    // message.
    EVP_DigestInit_ex(state_->ctx, sha256_md(), nullptr);
    return digest;
}

}  // namespace dunmarr::platform
