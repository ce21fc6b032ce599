// Published documents signed by the publisher's keys: the signature document
// that lies beside each one ("version.json.sig", "launcher.json.sig"), and the
// check that a trusted key vouches for the exact bytes fetched.
#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/build_settings.h"
#include "core/base/result.h"
#include "core/base/update_error.h"
#include "core/http/http_client.h"
#include "core/http/retry.h"

namespace dunmarr {

// One signature of a document: the signer's public key and the Ed25519
// signature of the document's bytes, both in lower-case hexadecimal.
struct DocumentSignature {
    std::string key;  // 64 digits
    std::string sig;  // 128 digits
    bool operator==(const DocumentSignature&) const = default;
};

// A signature document is small: a few signatures during a key rotation.
inline constexpr std::uint64_t kMaxSignatureDocumentBytes = 16 * 1024;
inline constexpr std::size_t kMaxSignatures = 16;

// Reads {"signatures": [{"key": K, "sig": S}, ...]}: one object whose member
// `signatures` is an array of 1 to kMaxSignatures objects, each with `key`
// (64 lower-case hexadecimal digits) and `sig` (128 of them). Other members
// are skipped; a repeated member, a wrong type or anything after the document
// is an error. The error is a one-line text.
Result<std::vector<DocumentSignature>, std::string> parse_signature_document(
    std::string_view bytes);

// The document as `dunmarr-cli` writes it: indented JSON, a final line feed.
std::string signature_document_json(std::span<const DocumentSignature> signatures);

// The signature document's address: the document's address with ".sig"
// appended to its path (a query is kept).
boost::urls::url signature_url(boost::urls::url_view document_url);

// How a document is named in errors: the last segment of its address's path
// ("version.json"), or the whole address when that is empty.
std::string document_name(boost::urls::url_view url);

// How a key is named in diagnostics: its first 16 hexadecimal digits.
std::string key_id(std::string_view key_hex);

// The trusted keys (lower-case hexadecimal) whose signature in
// signature_document verifies over `bytes`, in the order they were signed.
// None is UpdateError::Untrusted (Check::Signature) for `name`, whose detail
// says why and names each key that signed.
UpdateResult<std::vector<std::string>> check_signatures(std::string_view name,
                                                        std::string_view bytes,
                                                        std::string_view signature_document,
                                                        std::span<const std::string> trusted);

// A fetched document and the trusted keys that vouch for it (empty when none
// is trusted).
struct SignedBytes {
    std::string bytes;
    std::vector<std::string> signers;
};

// fetch_bytes of the document. With trusted keys, then its signature document
// (signature_url, at most kMaxSignatureDocumentBytes) and check_signatures,
// before anything reads the document. A signature document the server says
// it does not have (a 4xx status but 408 and 429) or that is too large is
// Untrusted as well; a server error (5xx, 408, 429) stays HttpStatus, a network failure Http, a stop Paused. Without trusted keys the one
// request of fetch_bytes is all. The document is at most max_bytes. A busy
// server is waited out at `busy` for both (fetch_bytes), never taken as a
// missing signature.
UpdateResult<SignedBytes> fetch_signed(HttpClient& client, boost::urls::url_view url,
                                       std::string_view name, std::span<const std::string> trusted,
                                       std::stop_token stop = {},
                                       const RetryWait& wait = sleep_before_retry,
                                       std::uint64_t max_bytes = build::kMaxDocumentBytes,
                                       BusyGate* busy = nullptr);

}  // namespace dunmarr
