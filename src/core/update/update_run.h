// One update run of the game folder: fetch the manifest, check every file,
// download what is wrong, keep the local state.
#pragma once

#include <boost/url/url.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/http/http_client.h"
#include "core/http/retry.h"
#include "core/manifest/manifest.h"
#include "core/text/utc_time.h"
#include "core/p2p/peer_session.h"
#include "core/update/parallelism.h"
#include "core/update/pause_signal.h"
#include "core/update/source_speeds.h"
#include "core/download/progress.h"
#include "core/base/update_error.h"

namespace dunmarr {

struct UpdateOptions {
    boost::urls::url manifest_url;
    std::filesystem::path game_dir;
    unsigned parallel_downloads = 1;            // downloads in flight at once; 0 counts as 1
    // When given, the number of downloads in flight instead, at most
    // kMaxParallelDownloads, followed as it changes while the run goes.
    std::shared_ptr<Parallelism> parallelism;
    std::shared_ptr<PauseSignal> pause;         // optional
    bool full_check = false;                    // hash every file whatever its record says
    // Ed25519 public keys (lower-case hexadecimal) that vouch for the manifest;
    // empty: the manifest is taken as fetched.
    std::vector<std::string> trusted_keys;
    // The player's own state folder: with trusted keys, the sequences the game
    // folder accepted are kept a second time there (AcceptedRecordsCopy).
    // nullopt: in the state file only.
    std::optional<std::filesystem::path> state_folder;
    // When a source is set aside for sending far slower than the others.
    SlowSourceRule slow_source;
    RetryWait retry_wait = sleep_before_retry;  // between attempts of a fetch or download
    // The clocks, sleep and seed of the waits for a busy service; tests pass their own.
    BusySeams busy;
    // One line for the diagnostics when the run takes a detour that is not a
    // failure (a file downloaded whole because its repair could not be done);
    // from any of the run's threads. Empty: not told.
    std::function<void(const std::string&)> note;
    // The program's peer session: a file whose entry names a torrent comes
    // from other players and the servers (as web seeds) at once, its whole
    // SHA-256 checked before it is put in place; where that cannot be done
    // (no torrent to be had, or one that does not read) it comes from the
    // servers alone, with one `note` line. Null: from the servers alone.
    PeerSession* peers = nullptr;
    // Peers to connect to at once ("127.0.0.1:6881"), besides those found.
    std::vector<std::string> direct_peers;
    // With peers: once the folder is right, every file that has a torrent
    // is shared with other players (PeerSession::share) until the next run
    // or the session's end; a file that cannot be shared is noted. The run
    // stops sharing what an earlier run shared before it checks the folder.
    bool share = false;
    // The monotonic clock of progress throttling and speed; tests pass their own.
    std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
    // The time of day, in UTC, that the coming release's announcement is
    // judged by (fetch_next_release); tests pass their own.
    std::function<UtcSeconds()> utc_clock = [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    };
};

struct UpdateOutcome {
    std::string version;                 // the manifest's version
    std::uint64_t files_downloaded = 0;  // files that had to be downloaded or moved in from the store
    std::uint64_t bytes_downloaded = 0;  // their summed manifest sizes
    // What came from the network for them: less than their sizes when
    // partial files were resumed or files repaired from their blocks, more
    // when a download was cut short and asked for again.
    std::uint64_t bytes_fetched = 0;
    std::uint64_t files_removed = 0;  // the launcher's files the manifest no longer lists
    // The manifest the folder now matches, for fetching the coming release
    // ahead (fetch_next_release); null when the run did not record its version.
    std::shared_ptr<const CheckedManifest> manifest{};
    // Of those, what came from other players.
    std::uint64_t bytes_from_peers = 0;
};

// Brings the game folder in line with the manifest, every request through
// `client` (the program's one; its speed limit also tells a slow source from
// one the limit holds back). With trusted keys the
// manifest is taken only when a trusted key signed its exact bytes
// (fetch_signed) and it passes check_signed_manifest against the stronger of
// the state file's record and the copy in the state folder (binding_records:
// a state file that is damaged or cannot be read forgets nothing, one deleted
// on purpose starts afresh); the record of it is saved in both before
// anything else changes in the game folder. Progress goes to `sink`
// (from this thread and from download jobs): the check phase reports the
// files whose verdict is in, in manifest order, at most once per
// ProgressThrottle::kInterval besides its first and its final (n of n) event.
// The files' metadata is queried on several threads ahead of the verdicts;
// files that must be read are hashed several at a time. The pause signal is
// honoured in the download phase only: a pause notified earlier takes effect
// as soon as the downloads begin, and ends the run with UpdateError::Paused after the
// state is saved; partial downloads stay for the next run. A stop request
// (shutdown) ends the run promptly; its result then does not matter.
// A busy answer (503, 429) to any request of the run closes one BusyGate
// for all of them: the wait is counted down to `sink` (ProgressEvent::Busy),
// and as it begins in the download phase the files finished so far are
// recorded in the state file, so that a long wait (or a launcher closed
// meanwhile) loses none of them. A pause or a stop ends the wait at once.
// Before the first download the bytes still to fetch (sizes minus what kept
// partial files hold, plus the state file) are compared with the free space of
// the game folder's file system: too little fails at once with DiskSpace. A
// download that fails for lack of space drops its partial file, so that the
// state is still saved, and the run ends with DiskSpace as well. What stands
// where a file is to go (a folder an earlier manifest made, a file where a
// folder must be) goes only when it is the launcher's spare (make_way);
// otherwise the files it blocks are not downloaded, the others are, and the
// run ends with the first of them (Io naming what is in the way; the others
// each one `note` line) without recording the manifest's version. A manifest
// newer than the one the folder last applied whole (another version, or with
// trusted keys a higher sequence than the folder accepted) takes away, after
// the check, the launcher's files it no longer lists (remove_withdrawn); the
// same manifest again removes nothing.
UpdateResult<UpdateOutcome> run_game_update(HttpClient& client, const UpdateOptions& options,
                                            const ProgressSink& sink, std::stop_token stop = {});

}  // namespace dunmarr
