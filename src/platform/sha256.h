// SHA-256 from the system's cryptography: CNG on Windows, OpenSSL's libcrypto
// elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace dunmarr::platform {

// Incremental SHA-256. Creating one throws std::bad_alloc when the system
// cannot provide a hash object.
class Sha256Hasher {
  public:
    using Digest = std::array<unsigned char, 32>;

    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

    void update(const void* data, std::size_t size);
    // Finishes the hash; the hasher then starts afresh.
    Digest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dunmarr::platform
