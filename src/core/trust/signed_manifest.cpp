/*
 * Decides whether a manifest with verified signatures may still be accepted, by its sequence
 * number and its expiry time. The sequence is compared with the game folder's earlier record, then
 * the expiry with the time passed in. Nothing is stored here: the new record is only returned,
 * once both checks have passed.
 */
#include "core/trust/signed_manifest.h"

#include <algorithm>

namespace dunmarr {

UpdateResult<SignedManifestRecord> check_signed_manifest(
    std::string_view name, const Manifest& manifest, std::span<const std::string> signers,
    const std::optional<SignedManifestRecord>& accepted, std::span<const std::string> trusted,
    UtcSeconds now) {
    using Check = UpdateError::Untrusted::Check;
    if (!manifest.sequence)
        return UpdateError::Manifest{
            "member \"sequence\" must be a non-negative integer in a signed manifest"};
    const std::uint64_t sequence = *manifest.sequence;

    // One key still trusted is enough for the old record to bind; no record at all binds nothing.
    const bool binding = accepted && std::any_of(accepted->keys.begin(), accepted->keys.end(),
                                                 [&](const std::string& key) {
                                                     return std::find(trusted.begin(), trusted.end(),
                                                                      key) != trusted.end();
                                                 });
    // With 7 accepted before, 6 is refused and 7 passes, so the same manifest can be checked
    // again.
    if (binding && sequence < accepted->sequence)
        return UpdateError::Untrusted{
            Check::Rollback, std::string(name),
            "sequence " + std::to_string(sequence) + " is lower than " +
                std::to_string(accepted->sequence) + ", which this game folder accepted before"};

    // A manifest without this member does not expire.
    if (manifest.expires_at_utc) {
        const auto expires = parse_utc_time(*manifest.expires_at_utc);
        if (!expires)
            return UpdateError::Manifest{"member \"expiresAtUtc\" must be an RFC 3339 time"};
        // The expiry second itself already counts as expired.
        if (*expires <= now)
            return UpdateError::Untrusted{Check::Expired, std::string(name),
                                          "expired at " + utc_time_text(*expires) +
                                              "; this computer's clock says " + utc_time_text(now)};
    }
    return SignedManifestRecord{sequence, {signers.begin(), signers.end()}};
}

}  // namespace dunmarr
