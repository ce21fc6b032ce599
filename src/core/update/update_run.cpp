#include "core/update/update_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/files/state.h"
#include "core/http/fetch.h"
#include "core/manifest/manifest.h"
#include "core/p2p/torrent.h"
#include "core/trust/accepted_records.h"
#include "core/trust/signed_document.h"
#include "core/trust/signed_manifest.h"
#include "core/update/check_phase.h"
#include "core/update/disk_space.h"
#include "core/update/download_phase.h"
#include "core/update/in_the_way.h"
#include "core/update/withdrawn.h"
#include "platform/work_queue.h"

namespace dunmarr {

namespace {

// Shares the files of the manifest that have a torrent and a record of
// their right content; one note for each that cannot be shared.
void share_files(HttpClient& client, PeerSession& peers, const UpdateOptions& options,
                 const CheckedManifest& manifest, const LocalState& state, std::stop_token stop) {
    boost::urls::url folder;
    const std::string relative = std::string(kTorrentFolder) + "/";
    boost::urls::resolve(options.manifest_url, boost::urls::url_view(relative), folder);
    for (const ManifestFile& entry : manifest->files) {
        if (entry.torrent.empty() || stop.stop_requested()) continue;
        const auto record = state.files.find(entry.path);
        if (record == state.files.end() || record->second.hash != entry.hash) continue;
        const auto refused = [&](const std::string& why) {
            if (options.note) options.note(entry.path + ": not shared: " + why);
        };
        auto torrent = fetch_bytes(
            client, std::string(folder.buffer()) + entry.torrent + std::string(kTorrentSuffix),
            stop, options.retry_wait, kMaxTorrentBytes);
        if (!torrent) {
            if (!stop.stop_requested()) refused(torrent.error().display_text());
            continue;
        }
        if (auto checked = check_torrent(*torrent, entry); !checked) {
            refused(checked.error().display_text());
            continue;
        }
        const std::filesystem::path file = game_file_path(options.game_dir, entry.path);
        if (auto shared = peers.share(*torrent, file.parent_path(), file.filename()); !shared)
            refused(shared.error().display_text());
    }
}

}  // namespace

UpdateResult<UpdateOutcome> run_game_update(HttpClient& client, const UpdateOptions& options,
                                            const ProgressSink& sink, std::stop_token stop) {
    // The state file is read while the manifest is fetched and read.
    StateFile state_file;
    LocalState& state = state_file.state;
    platform::WorkQueue state_reader(1);
    auto read_state = [&state_file, &options](std::stop_token) {
        state_file = read_state_file(options.game_dir);
    };
    if (!state_reader.post(read_state)) read_state({});

    std::error_code ec;
    std::filesystem::create_directories(options.game_dir, ec);
    if (ec) return UpdateError::Io{options.game_dir, ec};

    // One gate for every request of the run; as a wait begins while files
    // download, those finished are recorded.
    std::atomic<DownloadPhase*> downloading{nullptr};
    BusyGate busy(
        options.busy,
        [&sink](std::chrono::seconds left) { sink(ProgressEvent{ProgressEvent::Busy{left}}); },
        [&downloading] {
            if (DownloadPhase* phase = downloading.load()) phase->keep_finished();
        });

    sink(ProgressEvent{ProgressEvent::CheckingForUpdates{}});
    const std::string name = document_name(options.manifest_url);
    std::vector<std::string> signers;
    UpdateResult<Manifest> parsed = [&]() -> UpdateResult<Manifest> {
        // The document's bytes go as soon as it is read.
        auto fetched = fetch_signed(client, options.manifest_url, name, options.trusted_keys,
                                    stop, options.retry_wait, build::kMaxDocumentBytes, &busy);
        if (!fetched) return std::move(fetched.error());
        signers = std::move(fetched->signers);
        return parse_manifest(fetched->bytes);
    }();
    if (!parsed) return std::move(parsed.error());
    auto valid = validate_manifest(std::move(*parsed));
    if (!valid) return std::move(valid.error());
    const CheckedManifest& manifest = *valid;
    state_reader.wait_idle();
    // Whether this manifest is newer than the one the folder last applied
    // whole: only such a one takes away the files it no longer lists, so that
    // the same manifest again leaves the folder alone.
    bool newer = state.manifest_version != manifest->version;
    // With trusted keys the manifest is checked against what the folder
    // accepted before anything in the folder changes.
    const AcceptedRecordsCopy copy(options.state_folder, options.game_dir);
    AcceptedRecords binding;
    std::optional<SignedRecord> record;
    std::optional<std::uint64_t> sequence;  // the record's
    if (!options.trusted_keys.empty()) {
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        binding = binding_records(state_file, copy.load(), options.trusted_keys);
        auto checked = check_signed_manifest(name, *manifest, signers, binding.manifest,
                                             options.trusted_keys, now);
        if (!checked) return std::move(checked.error());
        record = std::move(*checked);
        sequence = record->sequence;
        // Against the manifest whose withdrawn files went last, not the one
        // accepted: that is kept before the check, so a run stopped between
        // the two leaves the removal to the next.
        newer = newer || !state.withdrawn_for || *sequence > *state.withdrawn_for;
    }
    // A folder that an earlier launcher let a manifest put where its own
    // files go would fail every save of the state.
    if (auto room = make_way_for_launcher_files(options.game_dir, state, options.note, stop); !room)
        return std::move(room.error());

    if (record) {
        // Kept before any file changes, so that no later run takes an older manifest.
        if (state.signed_manifest != *record || state.signed_launcher != binding.launcher) {
            state.signed_manifest = *record;
            state.signed_launcher = binding.launcher;
            if (auto saved = save_state(options.game_dir, state); !saved)
                return std::move(saved.error());
        }
        // The copy guards against a damaged state file; without it the state file still does.
        if (auto kept = copy.keep({std::move(*record), binding.launcher}, options.trusted_keys,
                                  state_file.found == StateFile::Found::Missing);
            !kept && options.note)
            options.note("the accepted sequence is kept in the game folder only: " +
                         kept.error().display_text());
    }

    // Files that may change are not shared meanwhile.
    if (options.peers && options.share) options.peers->unshare_all();
    auto checked = CheckPhase(options, manifest, state, sink, stop).run();
    if (!checked) return std::move(checked.error());
    std::vector<FilePlan>& plans = *checked;
    // Saved with the check's records; a run ended before that finds the
    // removed files missing and drops their records then. A chunk update may
    // take its chunks from them (a file renamed or split): then they go once
    // the downloads are done.
    const bool chunks_first =
        std::any_of(plans.begin(), plans.end(),
                    [](const FilePlan& plan) { return plan.method == FileMethod::Chunks; });
    // Saved with the state that follows; a removal cut short is done again.
    const auto withdraw = [&] {
        const std::uint64_t count =
            remove_withdrawn(options.game_dir, manifest, state, options.note, stop);
        if (sequence && !stop.stop_requested()) state.withdrawn_for = sequence;
        return count;
    };
    std::uint64_t removed = newer && !chunks_first ? withdraw() : 0;
    std::vector<const ManifestFile*> to_download;
    to_download.reserve(plans.size());
    for (const FilePlan& plan : plans) to_download.push_back(plan.entry);
    // Once a file changes, the folder no longer holds the release it last
    // applied whole, until this run completes.
    if (!plans.empty()) state.release_files.clear();
    if (auto saved = save_state(options.game_dir, state); !saved) return std::move(saved.error());
    // What stands where a download must go (a folder an earlier manifest
    // made, a file where a folder must be) goes when it is the launcher's
    // spare; otherwise those files alone fail, once the rest is done.
    const std::size_t records = state.files.size();
    const std::vector<Blocked> blocked =
        make_way(options.game_dir, manifest, to_download, state, stop);
    if (state.files.size() != records)
        if (auto saved = save_state(options.game_dir, state); !saved)
            return std::move(saved.error());
    // The plans of the blocked entries go with them.
    if (!blocked.empty()) {
        std::vector<FilePlan> kept;
        kept.reserve(to_download.size());
        for (std::size_t i = 0, k = 0; i < plans.size() && k < to_download.size(); ++i)
            if (plans[i].entry == to_download[k]) {
                kept.push_back(plans[i]);
                ++k;
            }
        plans = std::move(kept);
    }

    // Download phase.
    const std::uint64_t byte_total =
        std::accumulate(plans.begin(), plans.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const FilePlan& p) { return sum + p.entry->size; });
    // A folder that cannot hold the downloads fails now, not when the disk is full.
    if (auto room = room_for(options.game_dir, bytes_to_fetch(plans, state), state); !room)
        return std::move(room.error());
    ProgressTracker tracker(sink, plans.size(), byte_total, options.clock);
    UpdateResult<Ok> downloaded = Ok{};
    if (!plans.empty()) {
        DownloadPhase phase(options, manifest, client, plans, tracker, busy);
        downloading = &phase;
        downloaded = phase.run(state, stop);
        downloading = nullptr;
        // The disk filled up meanwhile: the failing file's partial data goes,
        // so that the records of the files finished so far can be saved.
        if (!downloaded && is_out_of_space(downloaded.error()) && phase.failed())
            drop_partial(options.game_dir, *phase.failed());
    }

    if (newer && chunks_first && downloaded) removed = withdraw();
    // Without downloads and with the release already recorded, the state is
    // what the check phase saved.
    const bool applied = downloaded && blocked.empty();
    std::vector<std::string> release;
    if (applied) {
        release.reserve(manifest->files.size());
        // A kept file is the player's, without a record to check it by.
        for (const ManifestFile& entry : manifest->files)
            if (!entry.keep) release.push_back(entry.path);
        std::sort(release.begin(), release.end());
    }
    if (!plans.empty() || (applied && (state.manifest_version != manifest->version ||
                                       state.release_files != release))) {
        if (applied) {
            state.manifest_version = manifest->version;
            state.release_files = std::move(release);
        }
        if (auto saved = save_state(options.game_dir, state); !saved)
            return std::move(saved.error());
    }
    // What blocks files is named once each; the first is the run's failure
    // unless a download failed.
    std::set<std::string> told;
    if (downloaded && !blocked.empty()) told.insert(blocked.front().error.display_text());
    for (const Blocked& file : blocked)
        if (std::string text = file.error.display_text(); told.insert(text).second && options.note)
            options.note(text);
    if (!downloaded && is_out_of_space(downloaded.error())) {
        // What is left, as the disk is now.
        std::vector<FilePlan> left;
        for (const FilePlan& plan : plans)
            if (!state.files.contains(plan.entry->path))
                left.push_back(plan_file(options.game_dir, *plan.entry));
        if (auto room = room_for(options.game_dir, bytes_to_fetch(left, state), state); !room)
            return std::move(room.error());
    }
    if (!downloaded) return std::move(downloaded.error());
    if (!blocked.empty()) return blocked.front().error;
    if (options.peers && options.share)
        share_files(client, *options.peers, options, manifest, state, stop);
    return UpdateOutcome{manifest->version, plans.size(), byte_total, tracker.bytes_transferred(),
                         removed, std::make_shared<const CheckedManifest>(manifest),
                         tracker.bytes_from_peers()};
}

}  // namespace dunmarr
