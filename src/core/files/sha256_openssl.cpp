/*
 * Computes SHA-256 through an OpenSSL digest context that is allocated and initialised at
 * construction, fed by update, then read and initialised again by finish so that another message
 * can follow.
 */
#include <openssl/evp.h>

#include <new>

#include "core/files/sha256.h"

namespace dunmarr {

struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    State() {
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    ~State() { EVP_MD_CTX_free(ctx); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->ctx, data, size);
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, digest.data(), &len);
    // After EVP_DigestFinal_ex the context takes no more data until it is initialised again.
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    return digest;
}

}  // namespace dunmarr
