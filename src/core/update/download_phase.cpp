#include "core/update/download_phase.h"

#include "core/http/fetch.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "core/base/constants.h"
#include "core/download/chunk_update.h"
#include "core/download/download.h"
#include "core/download/file_sink.h"
#include "core/download/file_verifier.h"
#include "core/download/repair.h"
#include "core/files/hash.h"
#include "core/manifest/manifest_url.h"
#include "core/p2p/torrent.h"
#include "core/update/next_store.h"
#include "platform/folder.h"
#include "platform/text.h"
#include "platform/work_queue.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

// The method a file falls back to. After a repair that is the rest of the
// partial file, which is the whole file: a file that can be repaired has none
// (plan_file), so the plan's partial size is 0. After a move from the store it
// is the rest of the partial file, or the whole file where the plan kept none;
// after a chunk update, what it wrote there, the start of the new content.
FileMethod next_method(FileMethod method) {
    switch (method) {
        case FileMethod::FromStore:
        case FileMethod::Chunks:
        case FileMethod::Repair:
            return FileMethod::Resume;
        case FileMethod::Resume:
        case FileMethod::Whole:
        case FileMethod::Peers:
            break;
    }
    return FileMethod::Whole;
}

// The address of a document named by its SHA-256 in a folder beside the manifest.
std::string beside_manifest(const boost::urls::url& manifest_url, std::string_view folder) {
    boost::urls::url out;
    const std::string relative = std::string(folder) + "/";
    boost::urls::resolve(manifest_url, boost::urls::url_view(relative), out);
    return std::string(out.buffer());
}

// The partial file that peers fill, beside the target: apart from the
// ".part" file of a download, whose bytes are a prefix of the file where
// these lie anywhere.
constexpr std::string_view kPeersPartSuffix = ".peers.part";

UpdateError io_error(const fs::path& path, std::error_code ec) {
    return UpdateError::Io{path, ec};
}

}  // namespace

DownloadPhase::DownloadPhase(const UpdateOptions& options, const CheckedManifest& manifest,
                             HttpClient& client, const std::vector<FilePlan>& plans,
                             ProgressTracker& tracker, BusyGate& busy)
    : options_(options),
      client_(client),
      plans_(plans),
      tracker_(tracker),
      busy_(busy),
      sources_(client, options.manifest_url, manifest, options.slow_source, client.rate_limit(),
               options.note),
      listed_([&] {
          std::unordered_set<std::string_view> paths;
          for (const ManifestFile& entry : manifest->files) paths.insert(entry.path);
          return paths;
      }()),
      maps_(beside_manifest(options.manifest_url, kBlockMapFolder)),
      torrents_(beside_manifest(options.manifest_url, kTorrentFolder)) {}

UpdateResult<Ok> DownloadPhase::run(LocalState& state, std::stop_token stop) {
    if (std::any_of(plans_.begin(), plans_.end(),
                    [](const FilePlan& plan) { return plan.method == FileMethod::Chunks; }))
        seeds_ = std::make_unique<ChunkSeeds>(chunk_seeds(state));
    // A thread for each download that may be in flight.
    const std::size_t workers = std::min<std::size_t>(
        options_.parallelism ? kMaxParallelDownloads : std::max(1u, options_.parallel_downloads),
        plans_.size());
    Parallelism fixed(options_.parallel_downloads);
    Parallelism& turns = options_.parallelism ? *options_.parallelism : fixed;
    bool paused = false;  // guarded by mutex_
    {
        std::lock_guard lock(mutex_);
        state_ = &state;
    }
    {
        platform::WorkQueue downloads(workers);
        std::stop_callback on_shutdown(stop, [&] { downloads.request_stop(); });
        std::optional<std::stop_callback<std::function<void()>>> on_pause;
        if (options_.pause)
            on_pause.emplace(options_.pause->token(), std::function<void()>([&] {
                                 {
                                     // A pause after a failure or after the last
                                     // file changes nothing: the run has ended.
                                     std::lock_guard lock(mutex_);
                                     if (failed_ || results_.size() == plans_.size()) return;
                                     paused = true;
                                 }
                                 downloads.request_stop();
                             }));
        // A download begins for each turn the limit gives while files are
        // left, and takes the turn along: none waits idle for one.
        std::size_t posted = 0;
        while (turns.begin(downloads.stop_token())) {
            bool left = false;
            {
                std::lock_guard lock(mutex_);
                left = !failed_ && next_ < plans_.size();
            }
            if (!left || !downloads.post([this, &downloads, &turns](std::stop_token jobs_stop) {
                    // The run ends at its first failure: the other downloads stop with it.
                    if (!download_files(turns, jobs_stop)) downloads.request_stop();
                })) {
                turns.end();
                break;
            }
            ++posted;
        }
        downloads.wait_idle();
        if (posted == 0 && !downloads.stop_requested())
            return UpdateError::Io{options_.game_dir,
                                   std::make_error_code(std::errc::resource_unavailable_try_again)};
    }
    {
        std::lock_guard lock(mutex_);
        state_ = nullptr;
    }
    // Files that were finished when the run stopped keep their records; the
    // player's files (`keep`) are made but never recorded.
    for (auto& [entry, result] : results_)
        if (result && !entry->keep) state.files.insert_or_assign(entry->path, std::move(*result));
    for (auto& [entry, result] : results_)
        if (!result && entry == failed_) return std::move(result.error());
    if (paused || (stop.stop_requested() && results_.size() < plans_.size()))
        return UpdateError::Paused{};
    return Ok{};
}

void DownloadPhase::keep_finished() {
    std::lock_guard lock(mutex_);
    if (!state_) return;
    // The run's own thread waits for the downloads meanwhile; the lock keeps
    // two waits that begin together from writing at once.
    if (kept_ == results_.size()) return;
    for (; kept_ < results_.size(); ++kept_)
        if (const auto& [entry, result] = results_[kept_]; result && !entry->keep)
            state_->files.insert_or_assign(entry->path, *result);
    if (auto saved = save_state(options_.game_dir, *state_); !saved)
        note("the files finished so far are not recorded yet: " + saved.error().display_text());
}

// One download's loop, begun with a turn of its own: the next entry not
// begun, until none is left, the jobs are stopped, a download has failed or
// the limit was lowered below the downloads going. False when this one's
// download failed.
bool DownloadPhase::download_files(Parallelism& turns, std::stop_token stop) {
    // Consecutive files of one folder reuse its open handle.
    TargetFolders folders(options_.game_dir);
    Next next;
    const Hooks hooks{.received =
                          [&] {
                              if (next.entry) return;  // chosen already, before a retry
                              try {
                                  choose_next(next, turns);
                              } catch (const std::bad_alloc&) {
                                  next.sent = {};  // the entry, if chosen, waits for its turn
                              }
                          },
                      .retrying = [&] { next.sent = {}; }};
    // A download keeps its turn from one file to the next while the limit
    // allows, so that a request sent ahead never waits for a turn.
    struct Turn {
        Parallelism& turns;
        bool held = false;
        ~Turn() {
            if (held) turns.end();
        }
    } turn{turns, true};
    for (;;) {
        if (turn.held && !turns.within_limit()) {
            turn.held = false;
            turns.end();
            // Another download begins when a turn comes; one chosen already waits for it here.
            if (!next.entry) return true;
        }
        if (!turn.held) {
            next.sent = {};
            if (!turns.begin(stop)) return true;
            turn.held = true;
        }
        Next current = std::exchange(next, {});
        {
            // Under the lock, so that no download starts once a failure is known.
            std::lock_guard lock(mutex_);
            if (failed_ || stop.stop_requested()) return true;
            if (!current.entry) {
                if (next_ >= plans_.size()) return true;
                current.index = next_++;
                current.entry = plans_[current.index].entry;
            }
        }
        const ManifestFile& entry = *current.entry;
        auto result = fetch(plans_[current.index], current.index, folders, std::move(current.sent),
                            hooks, stop);
        // A file that was finished still counts when the run is being stopped.
        if (!result && stop.stop_requested()) return true;
        std::lock_guard lock(mutex_);
        const bool failed = !result;
        if (failed && !failed_) failed_ = &entry;
        results_.emplace_back(&entry, std::move(result));
        if (failed) return false;
    }
}

void DownloadPhase::choose_next(Next& next, const Parallelism& turns) {
    {
        std::lock_guard lock(mutex_);
        if (next_ >= plans_.size() || failed_) return;
        next.index = next_++;
        next.entry = plans_[next.index].entry;
    }
    const ManifestFile& entry = *next.entry;
    // A repair and the rest of a partial file ask for ranges once they have
    // looked at what is there: those wait for their turn, as every file does
    // after the limit was lowered, and while a busy service is waited out.
    if (sources_.unusable() || entry.size == 0 || !turns.within_limit() || !busy_.is_open() ||
        method(plans_[next.index]) != FileMethod::Whole)
        return;
    Source* source = sources_.pick(next.index);
    if (!source) return;
    next.sent.from = source;
    next.sent.call = source->files->send(entry.path);
}

FileMethod DownloadPhase::method(const FilePlan& plan) const {
    if (plan.method == FileMethod::Chunks && no_ranges_) return FileMethod::Resume;
    // A repair's fallback is the whole file: a file that can be repaired has no partial file.
    if (plan.method == FileMethod::Repair && no_ranges_) return FileMethod::Whole;
    // A move from the store costs nothing, a repair fetches less than any
    // swarm would send: only a download is asked of peers.
    if ((plan.method == FileMethod::Resume || plan.method == FileMethod::Whole) &&
        options_.peers && !plan.entry->torrent.empty() && plan.entry->size > 0)
        return FileMethod::Peers;
    return plan.method;
}

UpdateResult<FileRecord> DownloadPhase::fetch(const FilePlan& plan, std::size_t index,
                                              TargetFolders& folders, Sent sent, const Hooks& hooks,
                                              std::stop_token stop) {
    if (sources_.unusable()) return *sources_.unusable();
    const ManifestFile& entry = *plan.entry;
    const FileMethod first = method(plan);
    tracker_.begin_file(entry.path, first == FileMethod::Repair || first == FileMethod::Chunks);
    auto result = [&]() -> UpdateResult<FileRecord> {
        if (sources_.size() == 1)
            return fetch_from(*sources_.pick(0), plan, folders, std::move(sent), hooks, stop);
        std::optional<UpdateError> failure;
        for (;;) {
            Source* source = sources_.pick(index);
            if (!source) {
                // Every source has failed, for this file or for others.
                if (failure) return std::move(*failure);
                return UpdateError(UpdateError::Http{"every source of the files has failed"});
            }
            if (failure) hooks.retrying();
            auto fetched = fetch_from(*source, plan, folders, std::exchange(sent, {}), hooks, stop);
            if (fetched || !is_source_failure(fetched.error()) || stop.stop_requested())
                return fetched;
            sources_.blame(*source, fetched.error());
            // What the failed source left is not trusted: the next one starts afresh.
            drop_partial(options_.game_dir, entry);
            failure = std::move(fetched).error();
        }
    }();
    if (result) tracker_.end_file(entry.path);
    return result;
}

UpdateResult<FileRecord> DownloadPhase::fetch_from(Source& source, const FilePlan& plan,
                                                   TargetFolders& folders, Sent sent,
                                                   const Hooks& hooks, std::stop_token stop) {
    // A request sent ahead serves a whole download from its own source only;
    // any other is let go of at once.
    std::unique_ptr<HttpCall> call = std::move(sent.call);
    if (sent.from != &source) call.reset();
    // Each method brings the file right, fails, or falls back to the next
    // one; a move from the store, a chunk update and a repair fall back (a
    // download that cannot continue its partial file starts afresh by itself).
    for (FileMethod current = method(plan);;
         current = current == FileMethod::Peers ? plan.method : next_method(current)) {
        std::optional<UpdateResult<FileRecord>> done;
        switch (current) {
            case FileMethod::FromStore:
                call.reset();
                done = from_store(plan, folders, stop);
                break;
            case FileMethod::Chunks:
                call.reset();
                done = chunks(source, plan, folders, stop);
                break;
            case FileMethod::Repair:
                call.reset();
                done = repair(source, plan, folders, stop);
                break;
            case FileMethod::Resume:
                done = download(source, plan, plan.partial_size, std::move(call), folders, hooks,
                                stop);
                break;
            case FileMethod::Whole:
                done = download(source, plan, 0, std::move(call), folders, hooks, stop);
                break;
            case FileMethod::Peers:
                call.reset();
                done = from_peers(plan, folders, stop);
                break;
        }
        if (done) return std::move(*done);
    }
}

std::optional<UpdateResult<FileRecord>> DownloadPhase::from_store(const FilePlan& plan,
                                                                  TargetFolders& folders,
                                                                  std::stop_token stop) {
    const ManifestFile& entry = *plan.entry;
    StoreResult moved = move_from_store(options_.game_dir, entry, folders, stop);
    if (auto* record = std::get_if<FileRecord>(&moved)) {
        // A partial download beside it is of no more use.
        if (plan.partial_size > 0) drop_partial(options_.game_dir, entry);
        tracker_.add_done(entry.size);
        return std::move(*record);
    }
    if (auto* error = std::get_if<UpdateError>(&moved)) return std::move(*error);
    // Gone is not worth a line: another entry of the same content took it.
    if (const std::string& reason = std::get<StoreFallback>(moved).reason; !reason.empty())
        note(entry.path + ": downloaded, not taken from the files fetched ahead: " + reason);
    return std::nullopt;
}

std::optional<UpdateResult<FileRecord>> DownloadPhase::repair(Source& source, const FilePlan& plan,
                                                              TargetFolders& folders,
                                                              std::stop_token stop) {
    const ManifestFile& entry = *plan.entry;
    tracker_.set_repairing(entry.path, true);
    return settled(source, entry,
                   repair_file({client_, *source.files, maps_ + entry.block_map,
                                options_.game_dir, entry, tracker_, &folders, &busy_},
                               stop, options_.retry_wait));
}

std::optional<UpdateResult<FileRecord>> DownloadPhase::chunks(Source& source, const FilePlan& plan,
                                                              TargetFolders& folders,
                                                              std::stop_token stop) {
    const ManifestFile& entry = *plan.entry;
    tracker_.set_repairing(entry.path, true);
    return settled(source, entry,
                   update_file_by_chunks({client_, *source.files, maps_ + entry.chunk_map,
                                          options_.game_dir, entry, tracker_, &folders,
                                          seeds_.get(), &busy_},
                                         stop, options_.retry_wait));
}

std::optional<UpdateResult<FileRecord>> DownloadPhase::settled(Source& source,
                                                               const ManifestFile& entry,
                                                               RepairResult result) {
    if (auto* record = std::get_if<FileRecord>(&result)) return std::move(*record);
    if (auto* error = std::get_if<UpdateError>(&result)) return std::move(*error);
    const auto& fallback = std::get<RepairFallback>(result);
    // With another source to turn to, one that ignores ranges is set aside.
    if (fallback.server_ignores_ranges && sources_.others_healthy())
        return UpdateError(
            UpdateError::Http{source.files->address(entry.path) +
                              " does not honour range requests: " + fallback.reason});
    if (!fallback.server_ignores_ranges)
        note(entry.path + ": downloaded whole, not repaired: " + fallback.reason);
    else if (!no_ranges_.exchange(true))
        note("files are downloaded whole, not repaired: " + fallback.reason);
    tracker_.set_repairing(entry.path, false);
    return std::nullopt;
}

std::optional<UpdateResult<FileRecord>> DownloadPhase::from_peers(const FilePlan& plan,
                                                                  TargetFolders& folders,
                                                                  std::stop_token stop) {
    const ManifestFile& entry = *plan.entry;
    const auto servers = [&](const std::string& why) -> std::optional<UpdateResult<FileRecord>> {
        note(entry.path + ": downloaded from the servers, not from peers: " + why);
        return std::nullopt;
    };
    // The torrent is a document like the manifest: capped, and taken only
    // when its SHA-256 is the one the (signed) manifest names.
    auto torrent = fetch_bytes(client_, torrents_ + entry.torrent + std::string(kTorrentSuffix),
                               stop, options_.retry_wait, kMaxTorrentBytes);
    if (!torrent && stop.stop_requested()) return UpdateError(UpdateError::Paused{});
    if (!torrent) return servers(torrent.error().display_text());
    if (auto checked = check_torrent(*torrent, entry); !checked)
        return servers(checked.error().display_text());

    // The target's folder is opened level by level without following a link;
    // libtorrent then writes only the one file named here, never through a link.
    auto folder = folders.folder_of(entry.path);
    if (!folder) return std::move(folder).error();
    const fs::path target = game_file_path(options_.game_dir, entry.path);
    const fs::path name = target.filename();
    fs::path holder = name;
    holder += std::string(kPeersPartSuffix);
    std::error_code ec;
    const platform::FileInfo there = (*folder)->entry_info(holder, ec);
    if (!ec && !there.regular) {
        (*folder)->remove_file(holder, ec);  // a link or a stray entry: never written through
        if (ec) return io_error(target.parent_path() / holder, ec);
    }

    PeerFetch request;
    request.torrent = std::move(*torrent);
    request.folder = target.parent_path();
    request.holder = holder;
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (Source* source = sources_.pick(i)) {
            std::string address = source->files->address(entry.path);
            if (std::find(request.web_seeds.begin(), request.web_seeds.end(), address) ==
                request.web_seeds.end())
                request.web_seeds.push_back(std::move(address));
        }
    request.peers = options_.direct_peers;
    ProgressScope scope(tracker_);
    PeerTally booked;
    request.progress = [&](const PeerTally& tally) {
        const std::uint64_t peers =
            tally.from_peers - std::min(tally.from_peers, booked.from_peers);
        const std::uint64_t servers_bytes =
            tally.from_servers - std::min(tally.from_servers, booked.from_servers);
        tracker_.add_transferred(peers + servers_bytes);
        tracker_.add_from_peers(peers);
        scope.add_done(
            std::min(peers + servers_bytes,
                     entry.size - std::min(entry.size, booked.from_peers + booked.from_servers)));
        booked = tally;
        tracker_.report();
    };
    auto fetched = options_.peers->fetch(request, stop);
    if (!fetched && stop.stop_requested()) return UpdateError(UpdateError::Paused{});
    if (!fetched) return servers(fetched.error().display_text());

    // Every piece checked by libtorrent; the manifest's size and SHA-256,
    // through the verifier every method ends in, have the last word.
    const FileTarget in_place(entry, **folder, options_.game_dir);
    const fs::path holder_path = request.folder / holder;
    const auto size = fs::file_size(holder_path, ec);
    if (ec) return io_error(holder_path, ec);
    auto hash = hash_file(holder_path, kWholeFile, stop);
    if (!hash && stop.stop_requested()) return UpdateError(UpdateError::Paused{});
    if (!hash) return io_error(holder_path, hash.error());
    auto digest = FileVerifier(entry).verify(SinkContent{size, std::move(*hash)});
    if (!digest) {
        (*folder)->remove_file(holder, ec);
        return servers("the file from peers does not match the manifest: " +
                       digest.error().display_text());
    }
    auto record = put_in_place(in_place, holder, std::move(*digest), stop);
    if (record) scope.keep();
    return record;
}

UpdateResult<FileRecord> DownloadPhase::download(Source& source, const FilePlan& plan,
                                                 std::uint64_t partial_size,
                                                 std::unique_ptr<HttpCall> call,
                                                 TargetFolders& folders, const Hooks& hooks,
                                                 std::stop_token stop) {
    return download_file(
        {*source.files, options_.game_dir, *plan.entry, tracker_, &folders,
         sources_.others_healthy(), std::move(call), hooks.received, hooks.retrying, partial_size,
         &busy_},
        stop, options_.retry_wait);
}

// The files whose chunks any chunk update of the run may take: those the
// state records that the manifest no longer lists (what a renamed or split
// file was). Not the files the run replaces: a seed stays open while the run
// goes on, and on Windows a file held open cannot be renamed over.
std::vector<std::filesystem::path> DownloadPhase::chunk_seeds(const LocalState& state) const {
    std::vector<std::filesystem::path> seeds;
    for (const auto& [path, record] : state.files)
        if (record.size > kChunkMapAfter && !listed_.contains(path))
            seeds.push_back(game_file_path(options_.game_dir, path));
    return seeds;
}

void DownloadPhase::note(const std::string& line) {
    // Workers call this without holding mutex_, so the function in the options must bear calls
    // from several threads.
    if (options_.note) options_.note(line);
}

}  // namespace dunmarr
