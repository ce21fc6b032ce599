// Incremental SHA-256. The implementation is chosen per platform
// (CNG on Windows, OpenSSL's EVP elsewhere); callers see only this class.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace dunmarr {

class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const void* data, std::size_t size);
    // Finishes the hash; the object then starts afresh.
    Digest finish();
    // finish() as 64 lower-case hexadecimal digits.
    std::string finish_hex();

    static std::string to_hex(const Digest& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dunmarr
