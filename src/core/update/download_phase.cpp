#include "core/update/download_phase.h"

#include "core/http/fetch.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "core/base/constants.h"
#include "core/download/download.h"
#include "core/download/repair.h"
#include "platform/folder.h"
#include "platform/work_queue.h"

namespace dunmarr {

DownloadPhase::DownloadPhase(const UpdateOptions& options, const CheckedManifest& manifest,
                             HttpClient& client, const std::vector<const ManifestFile*>& list,
                             ProgressTracker& tracker)
    : options_(options),
      client_(client),
      list_(list),
      tracker_(tracker),
      maps_([&] {
          boost::urls::url maps;
          const std::string folder = std::string(kBlockMapFolder) + "/";
          boost::urls::resolve(options.manifest_url, boost::urls::url_view(folder), maps);
          return std::string(maps.buffer());
      }()) {
    auto base = files_base_url(options.manifest_url, manifest->base_url);
    if (!base) {
        bad_base_ = std::move(base).error();
        return;
    }
    sources_.emplace_back().base = std::move(*base);
    sources_.back().name = std::string(sources_.back().base.buffer());
    for (const std::string& mirror : manifest->mirrors) {
        auto address = files_base_url(options.manifest_url, mirror);
        if (mirror.empty() || !address) {
            note("mirror \"" + mirror + "\" is not an address; not used");
            continue;
        }
        sources_.emplace_back().base = std::move(*address);
        sources_.back().name = mirror;
        sources_.back().number = sources_.size() - 1;
    }
    if (sources_.size() > 1)
        speeds_ = std::make_shared<SourceSpeeds>(sources_.size(), options.slow_source,
                                                 client.rate_limit());
}

UpdateResult<Ok> DownloadPhase::run(LocalState& state, std::stop_token stop) {
    // A worker for each download that may be in flight; each waits for its turn.
    const std::size_t workers = std::min<std::size_t>(
        options_.parallelism ? kMaxParallelDownloads : std::max(1u, options_.parallel_downloads),
        list_.size());
    Parallelism fixed(options_.parallel_downloads);
    Parallelism& turns = options_.parallelism ? *options_.parallelism : fixed;
    bool paused = false;  // guarded by mutex_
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
                                     if (failed_ || results_.size() == list_.size()) return;
                                     paused = true;
                                 }
                                 downloads.request_stop();
                             }));
        std::size_t posted = 0;
        for (std::size_t i = 0; i < workers; ++i)
            posted += downloads.post([this, &downloads, &turns](std::stop_token jobs_stop) {
                // The run ends at its first failure: the other downloads stop with it.
                if (!download_files(turns, jobs_stop)) downloads.request_stop();
            });
        downloads.wait_idle();
        if (posted == 0 && !downloads.stop_requested())
            return UpdateError::Io{options_.game_dir,
                                   std::make_error_code(std::errc::resource_unavailable_try_again)};
    }
    // Files that were finished when the run stopped keep their records.
    for (auto& [entry, result] : results_)
        if (result) state.files.insert_or_assign(entry->path, std::move(*result));
    for (auto& [entry, result] : results_)
        if (!result && entry == failed_) return std::move(result.error());
    if (paused || (stop.stop_requested() && results_.size() < list_.size()))
        return UpdateError::Paused{};
    return Ok{};
}

// One worker's loop: the next entry not begun, until none is left, the jobs
// are stopped or a download has failed. False when this worker's download failed.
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
    } turn{turns};
    for (;;) {
        if (turn.held && !turns.within_limit()) {
            turn.held = false;
            turns.end();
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
                if (next_ >= list_.size()) return true;
                current.index = next_++;
                current.entry = list_[current.index];
            }
        }
        const ManifestFile& entry = *current.entry;
        auto result = fetch(entry, current.index, folders, std::move(current.sent), hooks, stop);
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
        if (next_ >= list_.size() || failed_) return;
        next.index = next_++;
        next.entry = list_[next.index];
    }
    const ManifestFile& entry = *next.entry;
    // A repair and the rest of a partial file ask for ranges once they have
    // looked at what is there: those wait for their turn, as every file does
    // after the limit was lowered.
    if (bad_base_ || entry.size == 0 || !turns.within_limit() ||
        (!no_ranges_ && can_repair(options_.game_dir, entry)))
        return;
    std::error_code ec;
    const auto partial = std::filesystem::symlink_status(
        partial_path(game_file_path(options_.game_dir, entry.path)), ec);
    if (partial.type() != std::filesystem::file_type::not_found) return;
    const Source* source = healthy_source(next.index);
    if (!source) return;
    next.sent.url = std::string(file_url(source->base, entry.path).buffer());
    next.sent.call = client_.send({next.sent.url, {}, false, watch(*source)});
}

namespace {

// A failure that a source is to blame for, so that another may do better.
bool is_source_failure(const UpdateError& error) {
    switch (error.kind()) {
        case UpdateError::Kind::Http:
        case UpdateError::Kind::TooLarge:
        case UpdateError::Kind::HttpStatus:
        case UpdateError::Kind::HashMismatch:
        case UpdateError::Kind::SizeMismatch:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool DownloadPhase::others_healthy() const {
    std::size_t healthy = 0;
    for (const Source& source : sources_) healthy += !source.set_aside;
    return healthy > 1;
}

DownloadPhase::Source* DownloadPhase::healthy_source(std::size_t index) {
    // Each flag is read once: a source set aside meanwhile cannot make the
    // count and the choice disagree, which left a file without a source.
    std::vector<bool> set_aside;
    set_aside.reserve(sources_.size());
    for (const Source& source : sources_) set_aside.push_back(source.set_aside);
    const auto chosen = pick_healthy(set_aside, index);
    return chosen ? &sources_[*chosen] : nullptr;
}

std::optional<std::size_t> pick_healthy(const std::vector<bool>& set_aside, std::size_t index) {
    const auto healthy =
        static_cast<std::size_t>(std::count(set_aside.begin(), set_aside.end(), false));
    if (healthy == 0) return std::nullopt;
    std::size_t k = index % healthy;
    for (std::size_t i = 0; i < set_aside.size(); ++i) {
        if (set_aside[i]) continue;
        if (k-- == 0) return i;
    }
    return std::nullopt;
}

UpdateResult<FileRecord> DownloadPhase::fetch(const ManifestFile& entry, std::size_t index,
                                              TargetFolders& folders, Sent sent, const Hooks& hooks,
                                              std::stop_token stop) {
    if (bad_base_) return *bad_base_;
    tracker_.begin_file(entry.path);
    auto result = [&]() -> UpdateResult<FileRecord> {
        if (sources_.size() == 1)
            return fetch_from(sources_.front(), entry, folders, std::move(sent), hooks, stop);
        std::optional<UpdateError> failure;
        for (;;) {
            Source* source = healthy_source(index);
            if (!source) {
                // Every source has failed, for this file or for others.
                if (failure) return std::move(*failure);
                return UpdateError(UpdateError::Http{"every source of the files has failed"});
            }
            if (failure) hooks.retrying();
            auto fetched =
                fetch_from(*source, entry, folders, std::exchange(sent, {}), hooks, stop);
            if (fetched || !is_source_failure(fetched.error()) || stop.stop_requested())
                return fetched;
            // Too slow beside the others, where the others are gone: their
            // speed is gone with them (two that slow down together, when the
            // player's own link does, would set each other aside), so the
            // last source is asked again, with nothing to be compared with.
            bool last = false;
            {
                const std::lock_guard lock(aside_mutex_);
                last = is_too_slow(fetched.error()) && !source->set_aside && !others_healthy();
                if (!last && !source->set_aside.exchange(true)) {
                    if (speeds_) speeds_->set_aside(source->number);
                    std::string reason = fetched.error().display_text();
                    // A success status where the rest of a file was asked for.
                    if (const auto* status = fetched.error().get_if<UpdateError::HttpStatus>();
                        status && status->status < 300)
                        reason = "it does not honour range requests (" + reason + ")";
                    note("mirror " + source->name + " set aside for this run: " + reason);
                }
            }
            if (last) note("mirror " + source->name + " is slow but the last one left: asked again");
            // What the failed source left is not trusted: the next one starts afresh.
            drop_partial(options_.game_dir, entry);
            failure = std::move(fetched).error();
        }
    }();
    if (result) tracker_.end_file(entry.path);
    return result;
}

UpdateResult<FileRecord> DownloadPhase::fetch_from(const Source& source, const ManifestFile& entry,
                                                   TargetFolders& folders, Sent sent,
                                                   const Hooks& hooks, std::stop_token stop) {
    const std::string url(file_url(source.base, entry.path).buffer());
    const bool repair = !no_ranges_ && can_repair(options_.game_dir, entry);
    // A request sent ahead serves a whole download from its own source only;
    // any other is let go of at once.
    std::unique_ptr<HttpCall> call = std::move(sent.call);
    if (repair || sent.url != url) call.reset();
    if (repair) {
        tracker_.set_repairing(entry.path, true);
        RepairResult repaired =
            repair_file({client_, url, maps_ + entry.block_map, options_.game_dir, entry,
                         tracker_, &folders, watcher(source)},
                        stop, options_.retry_wait);
        if (auto* record = std::get_if<FileRecord>(&repaired)) return std::move(*record);
        if (auto* error = std::get_if<UpdateError>(&repaired)) return std::move(*error);
        const auto& fallback = std::get<RepairFallback>(repaired);
        // With another source to turn to, one that ignores ranges is set aside.
        if (fallback.server_ignores_ranges && others_healthy())
            return UpdateError(UpdateError::Http{url + " does not honour range requests: " +
                                                 fallback.reason});
        if (!fallback.server_ignores_ranges)
            note(entry.path + ": downloaded whole, not repaired: " + fallback.reason);
        else if (!no_ranges_.exchange(true))
            note("files are downloaded whole, not repaired: " + fallback.reason);
        tracker_.set_repairing(entry.path, false);
    }
    return download_file({client_, url, options_.game_dir, entry, tracker_, &folders,
                          others_healthy(), std::move(call), hooks.received, hooks.retrying,
                          watcher(source)},
                         stop, options_.retry_wait);
}

std::function<PaceCheck()> DownloadPhase::watcher(const Source& source) {
    if (!speeds_) return {};
    return [this, &source] { return watch(source); };
}

PaceCheck DownloadPhase::watch(const Source& source) {
    return speeds_ ? speeds_->watch(source.number) : PaceCheck{};
}

void DownloadPhase::note(const std::string& line) {
    if (options_.note) options_.note(line);
}

std::uint64_t bytes_to_fetch(const std::filesystem::path& game_dir,
                             const std::vector<const ManifestFile*>& entries,
                             const LocalState& state) {
    std::uint64_t total = 0;
    for (const ManifestFile* entry : entries) {
        if (state.files.contains(entry->path)) continue;  // finished in this run
        std::error_code ec;
        // A repair writes in place: only what the file grows by takes room.
        if (can_repair(game_dir, *entry)) {
            const auto size = std::filesystem::file_size(game_file_path(game_dir, entry->path), ec);
            if (!ec) {
                total += entry->size > size ? entry->size - size : 0;
                continue;
            }
        }
        const auto partial = partial_path(game_file_path(game_dir, entry->path));
        const auto status = std::filesystem::symlink_status(partial, ec);
        std::uint64_t kept = 0;
        if (!ec && status.type() == std::filesystem::file_type::regular) {
            kept = std::filesystem::file_size(partial, ec);
            if (ec || kept > entry->size) kept = 0;
        }
        total += entry->size - kept;
    }
    return total;
}

// A generous estimate of the state file's size: each record takes under 200
// bytes besides its path.
UpdateResult<Ok> room_for(const std::filesystem::path& game_dir, std::uint64_t needed,
                          const LocalState& state) {
    if (needed == 0) return Ok{};
    std::error_code ec;
    const platform::Folder folder(game_dir, ec);
    const std::uint64_t available = ec ? 0 : folder.free_space(ec);
    if (ec) return Ok{};
    std::uint64_t state_bytes = 4096;
    for (const auto& [path, record] : state.files) state_bytes += path.size() + 200;
    // A validated manifest's sizes leave room for the sum; another never wraps it.
    needed = needed > UINT64_MAX - state_bytes ? UINT64_MAX : needed + state_bytes;
    if (needed <= available) return Ok{};
    return UpdateError::DiskSpace{game_dir, needed, available};
}

bool is_out_of_space(const UpdateError& error) {
    const auto* io = error.get_if<UpdateError::Io>();
    return io && io->source == std::errc::no_space_on_device;
}

void drop_partial(const std::filesystem::path& game_dir, const ManifestFile& entry) {
    std::error_code ec;
    const platform::Folder root(game_dir, ec);
    if (ec) return;
    const std::filesystem::path local = game_file_path({}, entry.path);
    const std::filesystem::path name = partial_path(local).filename();
    if (!local.has_parent_path()) {
        root.remove_file(name, ec);
        return;
    }
    const platform::Folder parent = root.subfolder(local.parent_path(), false, ec);
    if (!ec) parent.remove_file(name, ec);
}

}  // namespace dunmarr
