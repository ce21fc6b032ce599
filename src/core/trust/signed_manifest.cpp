/*
 * Decides whether a document with verified signatures may replace the one accepted before, and
 * which of two records of a document counts. binds() is the base of both: a record has a say only
 * while one of its keys is trusted. check_signed_terms() tests presence of the sequence, then
 * rollback, then expiry, and the first failure is the one reported. Its result is a fresh record,
 * which serves as `accepted` in a later check.
 */
#include "core/trust/signed_manifest.h"

#include <algorithm>

namespace dunmarr {

// An absent record or an empty `trusted` gives false, so a true result also tells callers that the
// optional may be dereferenced.
bool binds(const std::optional<SignedRecord>& record, std::span<const std::string> trusted) {
    return record && std::any_of(record->keys.begin(), record->keys.end(),
                                 [&](const std::string& key) {
                                     return std::find(trusted.begin(), trusted.end(), key) !=
                                            trusted.end();
                                 });
}

// Returns a reference to one of its arguments, so both must outlive its use; copy the result to
// keep it.
const std::optional<SignedRecord>& stronger(const std::optional<SignedRecord>& a,
                                            const std::optional<SignedRecord>& b,
                                            std::span<const std::string> trusted) {
    if (!binds(b, trusted)) return a;
    if (!binds(a, trusted)) return b;
    // A tie goes to `a`: with 7 on both sides the keys of `a` are the ones that stay.
    return b->sequence > a->sequence ? b : a;
}

UpdateResult<SignedRecord> check_signed_terms(std::string_view name, std::string_view what,
                                              std::string_view prefix, const SignedTerms& terms,
                                              std::span<const std::string> signers,
                                              const std::optional<SignedRecord>& accepted,
                                              std::span<const std::string> trusted,
                                              UtcSeconds now) {
    using Check = UpdateError::Untrusted::Check;
    if (!terms.sequence)
        return UpdateError::Manifest{std::string(prefix) +
                                     "member \"sequence\" must be a non-negative integer in a "
                                     "signed " +
                                     std::string(what)};
    const std::uint64_t sequence = *terms.sequence;

    // binds() comes first, as it guards accepted->sequence. After an accepted 7, a 6 is refused
    // and a 7 passes.
    if (binds(accepted, trusted) && sequence < accepted->sequence)
        return UpdateError::Untrusted{
            Check::Rollback, std::string(name),
            "sequence " + std::to_string(sequence) + " is lower than " +
                std::to_string(accepted->sequence) + ", which this game folder accepted before"};

    if (terms.expires_at_utc) {
        const auto expires = parse_utc_time(*terms.expires_at_utc);
        if (!expires)
            return UpdateError::Manifest{std::string(prefix) +
                                         "member \"expiresAtUtc\" must be an RFC 3339 time"};
        // The expiry second itself is already too late: a document that expires at 05:30:00 passes
        // at 05:29:59 and not at 05:30:00.
        if (*expires <= now)
            return UpdateError::Untrusted{Check::Expired, std::string(name),
                                          "expired at " + utc_time_text(*expires) +
                                              "; this computer's clock says " + utc_time_text(now)};
    }
    // The new signers replace the accepted record's keys and are not merged with them.
    return SignedRecord{sequence, {signers.begin(), signers.end()}};
}

UpdateResult<SignedRecord> check_signed_manifest(std::string_view name, const Manifest& manifest,
                                                 std::span<const std::string> signers,
                                                 const std::optional<SignedRecord>& accepted,
                                                 std::span<const std::string> trusted,
                                                 UtcSeconds now) {
    return check_signed_terms(name, "manifest", "", {manifest.sequence, manifest.expires_at_utc},
                              signers, accepted, trusted, now);
}

}  // namespace dunmarr
