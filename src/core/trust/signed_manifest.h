// The checks a signed document (the game manifest, the launcher record)
// passes besides its signature: it is not older than the one the game folder
// accepted before, and not past its expiry.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/base/update_error.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"
#include "core/text/utc_time.h"

namespace dunmarr {

// What a signed document says of its own place in time.
struct SignedTerms {
    std::optional<std::uint64_t> sequence;      // `sequence`
    std::optional<std::string> expires_at_utc;  // `expiresAtUtc`, RFC 3339
};

// Checks a document whose signature verified with `signers`
// (check_signatures) and returns the record the game folder keeps from now
// on: its sequence and its signers.
// - `sequence` is required: without it UpdateError::Manifest ("member
//   \"sequence\" must be a non-negative integer in a signed <what>").
// - Lower than accepted->sequence is UpdateError::Untrusted (Rollback); equal
//   is fine. A record none of whose keys is trusted any more binds nothing: a
//   key that was dropped (after a leak, say) cannot hold a folder back with
//   the sequence it vouched for.
// - `expiresAtUtc`, when present, must read as an RFC 3339 time
//   (UpdateError::Manifest otherwise) that lies after `now`; at or before it
//   is UpdateError::Untrusted (Expired).
// `name` names the document in Untrusted errors, `what` in Manifest ones;
// `prefix` starts the Manifest errors' text ("launcher.json: ").
UpdateResult<SignedRecord> check_signed_terms(std::string_view name, std::string_view what,
                                              std::string_view prefix, const SignedTerms& terms,
                                              std::span<const std::string> signers,
                                              const std::optional<SignedRecord>& accepted,
                                              std::span<const std::string> trusted,
                                              UtcSeconds now);

// check_signed_terms for the game manifest ("manifest").
UpdateResult<SignedRecord> check_signed_manifest(std::string_view name, const Manifest& manifest,
                                                 std::span<const std::string> signers,
                                                 const std::optional<SignedRecord>& accepted,
                                                 std::span<const std::string> trusted,
                                                 UtcSeconds now);

// Whether the record still binds: one of its keys is trusted.
bool binds(const std::optional<SignedRecord>& record, std::span<const std::string> trusted);

// Of two records of the same document, the one that holds the folder back
// more: a binding one over one that does not bind, of two binding ones the
// higher sequence; `a` when neither binds.
const std::optional<SignedRecord>& stronger(const std::optional<SignedRecord>& a,
                                            const std::optional<SignedRecord>& b,
                                            std::span<const std::string> trusted);

}  // namespace dunmarr
