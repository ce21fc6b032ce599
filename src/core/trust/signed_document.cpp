/*
 * Fetches a document together with its signature document and lets the bytes through only when a
 * trusted key signed them. fetch_signed() drives the rest: it gets the document, derives the
 * second address with signature_url(), and hands both bodies to check_signatures(), which parses
 * the list and verifies entry by entry. The signers found there travel on with the bytes. No state
 * is shared between calls; signature_document_json() is the writing counterpart of the parser.
 */
#include "core/trust/signed_document.h"

#include <algorithm>

#include "core/http/fetch.h"
#include "core/json/strict_json.h"
#include "core/trust/ed25519.h"

namespace dunmarr {

namespace {

using nlohmann::json;

// Repeated members count in the document and in each signature.
bool inspected(JsonLocation at) {
    // The path is empty for the root, one step long for the list and two for an entry (the name
    // and an index); anything nested deeper is not inspected.
    return at.empty() || (at[0] == "signatures" && at.size() <= 2);
}

// Upper case is refused because keys are later compared as plain text: the same key written with
// "AB" would not match a trusted "ab".
bool is_lower_hex(std::string_view text, std::size_t digits) {
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

Result<std::vector<DocumentSignature>, std::string> parse_signature_document(
    std::string_view bytes) {
    auto parsed = parse_json_strict(bytes, inspected);
    if (!parsed) return std::move(parsed).error();
    const json& doc = *parsed;
    if (!doc.is_object()) return std::string("the signature document must be a JSON object");
    const auto list = doc.find("signatures");
    if (list == doc.end()) return std::string("missing member \"signatures\"");
    if (!list->is_array() || list->empty() || list->size() > kMaxSignatures)
        return "member \"signatures\" must be an array of 1 to " + std::to_string(kMaxSignatures) +
               " signatures";
    std::vector<DocumentSignature> signatures;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        const std::string where = "signatures[" + std::to_string(i) + "]";
        if (!entry.is_object()) return where + " must be an object";
        const auto key = entry.find("key");
        const auto sig = entry.find("sig");
        // The type is tested before get_ref, which throws on a value that is not a string; the
        // order of the three conditions matters.
        if (key == entry.end() || !key->is_string() ||
            !is_lower_hex(key->get_ref<const std::string&>(), kPublicKeyHexDigits))
            return "member \"key\" in " + where + " must be 64 lower-case hexadecimal digits";
        if (sig == entry.end() || !sig->is_string() ||
            !is_lower_hex(sig->get_ref<const std::string&>(), kSignatureHexDigits))
            return "member \"sig\" in " + where + " must be 128 lower-case hexadecimal digits";
        signatures.push_back({key->get<std::string>(), sig->get<std::string>()});
    }
    return signatures;
}

std::string signature_document_json(std::span<const DocumentSignature> signatures) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Each inner list is a pair that starts with a string, so the JSON library builds an object
    // from them and not an array of arrays.
    for (const DocumentSignature& s : signatures) list.push_back({{"key", s.key}, {"sig", s.sig}});
    const nlohmann::ordered_json doc = {{"signatures", std::move(list)}};
    return doc.dump(2) + "\n";
}

boost::urls::url signature_url(boost::urls::url_view document_url) {
    boost::urls::url url(document_url);
    // Works on the encoded path, so escapes such as %20 are carried over as they are.
    // "/a/version.json?v=2" becomes "/a/version.json.sig?v=2".
    url.set_encoded_path(std::string(document_url.encoded_path()) + ".sig");
    return url;
}

std::string document_name(boost::urls::url_view url) {
    const auto segments = url.segments();
    // A path that ends in "/" has an empty last segment, hence the second test.
    if (segments.empty() || segments.back().empty()) return std::string(url.buffer());
    return segments.back();
}

// For display only: matching uses the whole key. A text shorter than 16 characters comes back
// whole.
std::string key_id(std::string_view key_hex) {
    return std::string(key_hex.substr(0, 16));
}

UpdateResult<std::vector<std::string>> check_signatures(std::string_view name,
                                                        std::string_view bytes,
                                                        std::string_view signature_document,
                                                        std::span<const std::string> trusted) {
    const auto refused = [&](std::string detail) -> UpdateError {
        return UpdateError::Untrusted{UpdateError::Untrusted::Check::Signature, std::string(name),
                                      std::move(detail)};
    };
    // Parsing is all or nothing: one malformed entry refuses the document, even if another entry
    // would have verified.
    auto signatures = parse_signature_document(signature_document);
    if (!signatures) return refused("unreadable signature document: " + signatures.error());

    std::vector<std::string> signers;
    std::string seen;
    for (const DocumentSignature& s : *signatures) {
        const bool is_trusted = std::find(trusted.begin(), trusted.end(), s.key) != trusted.end();
        // An untrusted key is settled without verifying its signature. Neither it nor a failed
        // signature refuses the document; one good trusted signature is enough.
        const char* verdict = !is_trusted                          ? "not trusted"
                              : verify_ed25519(s.key, bytes, s.sig) ? "good"
                                                                    : "does not verify";
        if (seen.size()) seen += ", ";
        seen += key_id(s.key) + " (" + verdict + ")";
        // The string_view makes this a comparison of text, not of pointers. A key that signed
        // twice appears twice in `seen` but once among the signers.
        if (verdict == std::string_view("good") &&
            std::find(signers.begin(), signers.end(), s.key) == signers.end())
            signers.push_back(s.key);
    }
    // `seen` cannot be empty here, since the parser demands at least one signature.
    if (signers.empty()) return refused("not signed by a trusted key; signatures by " + seen);
    return signers;
}

UpdateResult<SignedBytes> fetch_signed(HttpClient& client, boost::urls::url_view url,
                                       std::string_view name, std::span<const std::string> trusted,
                                       std::stop_token stop, const RetryWait& wait,
                                       std::uint64_t max_bytes, BusyGate* busy) {
    auto bytes = fetch_bytes(client, std::string(url.buffer()), stop, wait, max_bytes, busy);
    if (!bytes) return std::move(bytes).error();
    if (trusted.empty()) return SignedBytes{std::move(*bytes), {}};

    auto signature = fetch_bytes(client, std::string(signature_url(url).buffer()), stop, wait,
                                 kMaxSignatureDocumentBytes, busy);
    if (!signature) {
        // The server says it has none (a 4xx status but 408 and 429, which
        // say it is busy) or sends one that no signer made; a server error,
        // a busy server or a broken connection stays what it is, for Retry.
        const UpdateError& error = signature.error();
        const auto* status = error.get_if<UpdateError::HttpStatus>();
        const bool missing = status && status->status >= 400 && status->status < 500 &&
                             status->status != 408 && status->status != 429;
        if (missing || error.kind() == UpdateError::Kind::TooLarge)
            return UpdateError::Untrusted{UpdateError::Untrusted::Check::Signature,
                                          std::string(name),
                                          "no signature document: " + error.display_text()};
        return std::move(signature).error();
    }
    // Runs over the bytes exactly as fetched; they are moved into the result only afterwards,
    // because the check still reads them.
    auto signers = check_signatures(name, *bytes, *signature, trusted);
    if (!signers) return std::move(signers).error();
    return SignedBytes{std::move(*bytes), std::move(*signers)};
}

}  // namespace dunmarr
