// SHA-256 through Windows' CNG (bcrypt.dll).
#include <windows.h>  // before the headers that build on it

#include <bcrypt.h>

#include <algorithm>
#include <new>
#include <utility>

#include "platform/sha256.h"

namespace dunmarr::platform {

namespace {

// The algorithm provider, opened once; CNG lets every thread share it.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{nullptr};
        return handle;
    }();
    return provider;
}

BCRYPT_HASH_HANDLE new_hash() {
    BCRYPT_HASH_HANDLE hash = nullptr;
    const BCRYPT_ALG_HANDLE provider = sha256_provider();
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
    return hash;
}

}  // namespace

struct Sha256Hasher::State {
    BCRYPT_HASH_HANDLE hash = new_hash();
    State() = default;
    ~State() { ::BCryptDestroyHash(hash); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {}
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
    auto* p = static_cast<unsigned char*>(const_cast<void*>(data));  // CNG does not write to it
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        ::BCryptHashData(state_->hash, p, chunk, 0);
        p += chunk;
        size -= chunk;
    }
}

Sha256Hasher::Digest Sha256Hasher::finish() {
    Digest digest{};
    ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    // A finished hash object cannot take more data: start a new one.
    ::BCryptDestroyHash(std::exchange(state_->hash, nullptr));
    state_->hash = new_hash();
    return digest;
}

}  // namespace dunmarr::platform
