/*
 * Signs and verifies Ed25519 messages through OpenSSL, with keys and signatures passing in and out
 * as text. A public key or signature is decoded and its length checked before OpenSSL sees it. The
 * launcher functions only decode a hash and hand its 32 raw bytes, not its text, to the general
 * functions. No state is kept between calls, and smart pointers release the OpenSSL objects on
 * every return path.
 */
#include "core/trust/ed25519.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>
#include <vector>

namespace dunmarr {

namespace {

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kHashSize = 32;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Decodes exactly size bytes, in either letter case; another length or a character that is no
// digit gives nullopt, never a partial result.
std::optional<std::vector<unsigned char>> from_hex(std::string_view hex, std::size_t size) {
    // With the length fixed first, the reads at 2 * i and 2 * i + 1 stay inside hex.
    if (hex.size() != size * 2) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "a7" has high 10 and low 7, so the byte is 10 * 16 + 7 = 167.
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return bytes;
}

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

Result<Key, KeyError> read_private_key(std::string_view pem) {
    // The BIO reads pem in place without a copy, so pem must stay alive until the key is parsed.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) return KeyError{"not a PEM private key"};
    // PEM can hold other kinds of key, such as RSA, while the callers' buffers are sized for
    // Ed25519.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return KeyError{"not an Ed25519 private key"};
    return key;
}

// The view borrows the vector's memory, so the vector must outlive it.
std::string_view bytes_of(const std::vector<unsigned char>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool verify_ed25519(std::string_view public_key_hex, std::string_view message,
                    std::string_view signature_hex) {
    const auto public_key = from_hex(public_key_hex, kPublicKeySize);
    const auto signature = from_hex(signature_hex, kSignatureSize);
    if (!public_key || !signature) return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key->data(),
                                        public_key->size()));
    Context ctx(EVP_MD_CTX_new());
    if (!key || !ctx) return false;
    // Ed25519 does its own hashing, so the digest argument must stay null.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // The whole message goes in with one call, as OpenSSL's piecewise update does not serve
    // Ed25519. A mismatch gives 0 and other errors may give a negative value, so only 1 counts as
    // valid.
    return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

Result<std::string, KeyError> sign_ed25519(std::string_view private_key_pem,
                                           std::string_view message) {
    auto key = read_private_key(private_key_pem);
    if (!key) return std::move(key).error();
    Context ctx(EVP_MD_CTX_new());
    unsigned char signature[kSignatureSize];
    // Goes in as the room in the buffer and comes back as the bytes written, which must be 64.
    std::size_t size = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        size != kSignatureSize)
        return KeyError{"signing failed"};
    return to_hex(signature, size);
}

Result<std::string, KeyError> ed25519_public_key(std::string_view private_key_pem) {
    auto key = read_private_key(private_key_pem);
    if (!key) return std::move(key).error();
    unsigned char public_key[kPublicKeySize];
    std::size_t size = sizeof public_key;
    if (EVP_PKEY_get_raw_public_key(key->get(), public_key, &size) != 1 || size != kPublicKeySize)
        return KeyError{"no public key"};
    return to_hex(public_key, size);
}

bool verify_launcher_signature(std::string_view public_key_hex, std::string_view hash_hex,
                               std::string_view signature_hex) {
    // Both letter cases decode to the same 32 bytes, so the case of hash_hex does not change the
    // verdict.
    const auto hash = from_hex(hash_hex, kHashSize);
    return hash && verify_ed25519(public_key_hex, bytes_of(*hash), signature_hex);
}

Result<std::string, KeyError> sign_launcher_hash(std::string_view private_key_pem,
                                                 std::string_view hash_hex) {
    // Checked before the key is read: when both are bad, the error names the hash.
    const auto hash = from_hex(hash_hex, kHashSize);
    if (!hash) return KeyError{"the hash is not 64 hexadecimal digits"};
    return sign_ed25519(private_key_pem, bytes_of(*hash));
}

}  // namespace dunmarr
