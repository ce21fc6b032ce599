// The coming release, fetched ahead of its day: the operator announces it
// beside the live manifest ("version.next.json", a manifest with the time it
// applies), and the launcher fetches the files it changes into the store
// (next_store.h) while the live release stays as it is. When the live
// manifest later names them, the run moves them into place.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/http/http_client.h"
#include "core/manifest/manifest.h"
#include "core/text/utc_time.h"
#include "core/update/update_run.h"

namespace dunmarr {

// An announced release whose files are all in the store.
struct NextRelease {
    std::string version;
    UtcSeconds activates_at;
    std::uint64_t files = 0;    // files whose content the live release does not hold
    std::uint64_t bytes = 0;    // their sizes
    std::uint64_t fetched = 0;  // of those bytes, fetched by this call
    bool operator==(const NextRelease&) const = default;
};

// The announcement's address: kNextManifestName beside the manifest.
boost::urls::url next_manifest_url(boost::urls::url_view manifest_url);

// To be called once a run has brought the game folder to `live`. Reads the
// announcement (fetch_signed with the run's trusted keys: its signature, and
// check_signed_terms for its sequence and expiry, not against the live
// manifest's sequence, which a renewal raises) and, for a valid one of
// another version than the live release whose `activatesAtUtc` lies after
// options.utc_clock(), fetches into the store, through `client` and so under
// its speed limit, every file whose content the live release does not hold at
// the same path, each verified by its SHA-256; files already there are kept.
// The store keeps only those files. Nothing else in the game folder changes,
// the state file included.
// Returns the release once all of its files are in the store; otherwise
// nullopt: no announcement (404: nothing is said, and the store, if any,
// goes), one that is not newer (the live version, or one past its time whose
// sequence is not above the live manifest's: one `note` line; the store
// goes), one that is
// refused, expired, past its time or invalid (one line; the store stays, as
// the switch may be near), too little room for the store on the disk (one
// line), or a download that failed (one line; what is fetched stays for the
// next time). A stop or the pause signal (options.pause) ends it promptly,
// silently; partial files stay in the store for the next time.
std::optional<NextRelease> fetch_next_release(HttpClient& client, const UpdateOptions& options,
                                              const CheckedManifest& live,
                                              std::stop_token stop = {});

}  // namespace dunmarr
