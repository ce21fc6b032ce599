// The checks a signed game manifest passes besides its signature: it is not
// older than the one the game folder accepted before, and not past its expiry.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/base/update_error.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"
#include "core/text/utc_time.h"

namespace dunmarr {

// Checks a manifest whose signature verified with `signers` (check_signatures)
// and returns the record the game folder keeps from now on: its sequence and
// its signers.
// - `sequence` is required: without it (or with a value that is not an
//   unsigned integer) UpdateError::Manifest.
// - Lower than accepted->sequence is UpdateError::Untrusted (Rollback); equal
//   is fine. A record none of whose keys is trusted any more binds nothing: a
//   key that was dropped (after a leak, say) cannot hold a folder back with
//   the sequence it vouched for.
// - `expiresAtUtc`, when present, must read as an RFC 3339 time
//   (UpdateError::Manifest otherwise) that lies after `now`; at or before it
//   is UpdateError::Untrusted (Expired).
// `name` names the manifest in the errors.
UpdateResult<SignedManifestRecord> check_signed_manifest(
    std::string_view name, const Manifest& manifest, std::span<const std::string> signers,
    const std::optional<SignedManifestRecord>& accepted, std::span<const std::string> trusted,
    UtcSeconds now);

}  // namespace dunmarr
