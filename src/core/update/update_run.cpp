#include "core/update/update_run.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "core/files/check_file.h"
#include "core/files/file_metadata.h"
#include "core/files/state.h"
#include "core/http/fetch.h"
#include "core/manifest/manifest.h"
#include "core/manifest/manifest_url.h"
#include "core/download/download.h"
#include "platform/platform.h"

namespace dunmarr {

namespace {

// The download phase: jobs over the download list, at most `parallel` in
// flight, while the pause signal is watched. The run's thread wakes only for
// a failure, a pause or stop, or the last result, not for every file.
class DownloadPhase {
  public:
    DownloadPhase(const UpdateOptions& options, const Manifest& manifest, HttpClient& client,
                  const std::vector<const ManifestFile*>& list, ProgressTracker& tracker)
        : options_(options), manifest_(manifest), client_(client), list_(list), tracker_(tracker) {}

    // Records finished files into `state`; returns the run's error, if any.
    std::optional<UpdateError> run(LocalState& state, std::stop_token stop) {
        std::stop_callback on_shutdown(stop, [this] { stop_all(); });
        std::optional<std::stop_callback<std::function<void()>>> on_pause;
        if (options_.pause)
            on_pause.emplace(options_.pause->token(), std::function<void()>([this] {
                                 {
                                     std::lock_guard lock(mutex_);
                                     paused_ = true;
                                 }
                                 stop_all();
                             }));

        const std::size_t workers =
            std::min<std::size_t>(std::max(1u, options_.parallel_downloads), list_.size());
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back([this] { work(); });

        std::optional<UpdateError> error;
        std::size_t taken = 0;
        std::unique_lock lock(mutex_);
        while (taken < list_.size() && !error) {
            changed_.wait(lock, [&] {
                return paused_ || failure_queued_ || taken + results_.size() == list_.size() ||
                       stop.stop_requested();
            });
            if (paused_ || stop.stop_requested()) {
                error = UpdateError::Paused{};
                break;
            }
            // In the order the downloads finished, up to the first failure.
            while (!results_.empty()) {
                auto [entry, result] = std::move(results_.front());
                results_.pop_front();
                ++taken;
                if (!result) {
                    error = std::move(result.error());
                    failed_ = entry;
                    break;
                }
                state.files.insert_or_assign(entry->path, std::move(*result));
            }
        }
        lock.unlock();
        stop_all();  // drops the jobs still in flight; their partial files stay
        threads.clear();
        // Files that were finished when the run stopped keep their records.
        for (auto& [entry, result] : results_)
            if (result) state.files.insert_or_assign(entry->path, std::move(*result));
        return error;
    }

    // The entry whose download ended the run with an error, if any.
    const ManifestFile* failed() const { return failed_; }

  private:
    void stop_all() {
        jobs_stop_.request_stop();
        // Under the lock, so that run() cannot miss it between checking the
        // run's stop token and starting to wait.
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    void work() {
        // Consecutive files of one folder reuse its open handle.
        TargetFolders folders(options_.game_dir);
        for (;;) {
            std::size_t i = 0;
            {
                // Under the lock, so that no download starts once a failure is known.
                std::lock_guard lock(mutex_);
                if (next_ >= list_.size() || jobs_stop_.stop_requested()) return;
                i = next_++;
            }
            auto result = download(*list_[i], folders);
            // A file that was finished still counts when the run is being stopped.
            if (!result && jobs_stop_.stop_requested()) return;
            std::lock_guard lock(mutex_);
            const bool failed = !result;
            results_.emplace_back(list_[i], std::move(result));
            // The run ends at its first failure: the other downloads stop with it.
            if (failed) {
                failure_queued_ = true;
                jobs_stop_.request_stop();
            }
            if (failed || ++finished_ == list_.size()) changed_.notify_all();
            if (failed) return;
        }
    }

    UpdateResult<FileRecord> download(const ManifestFile& entry, TargetFolders& folders) {
        if (!base_) return base_.error();
        const std::string url(file_url(*base_, entry.path).buffer());
        tracker_.begin_file(entry.path);
        auto record = download_file({client_, url, options_.game_dir, entry, tracker_, &folders},
                                    jobs_stop_.get_token(), options_.retry_wait);
        if (record) tracker_.end_file(entry.path);
        return record;
    }

    const UpdateOptions& options_;
    const Manifest& manifest_;
    HttpClient& client_;
    const std::vector<const ManifestFile*>& list_;
    ProgressTracker& tracker_;
    const UpdateResult<boost::urls::url> base_ =
        files_base_url(options_.manifest_url, manifest_.base_url);

    std::stop_source jobs_stop_;
    std::mutex mutex_;
    std::size_t next_ = 0;  // guarded by mutex_
    std::condition_variable changed_;
    std::deque<std::pair<const ManifestFile*, UpdateResult<FileRecord>>>
        results_;                  // guarded by mutex_
    std::size_t finished_ = 0;     // results queued so far; guarded by mutex_
    bool failure_queued_ = false;  // guarded by mutex_
    bool paused_ = false;          // guarded by mutex_
    const ManifestFile* failed_ = nullptr;
};

// The metadata of the manifest's entries, queried ahead of the check phase
// in blocks of kBlock entries, at most kAhead blocks ahead of the block the
// check is at, by helper threads and by the check's own thread: it takes the
// next block itself when no helper has begun it, and fills later blocks while
// it waits for one that a helper is filling. A begun block is always
// finished, so the check never waits on a helper that has stopped.
class MetadataAhead {
  public:
    using Metadata = Result<FileMetadata, std::error_code>;
    using Query = std::function<Metadata(const ManifestFile&)>;

    MetadataAhead(const std::vector<ManifestFile>& entries, Query query, std::size_t helpers)
        : entries_(entries),
          query_(std::move(query)),
          blocks_((entries.size() + kBlock - 1) / kBlock) {
        for (Block& block : ring_) block.items.reserve(kBlock);
        // A single block is the check's own work.
        if (blocks_ < 2) helpers = 0;
        for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { help(); });
    }

    ~MetadataAhead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        helpers_.clear();  // joins
    }

    // The metadata of entry i; entries are asked for in increasing order.
    const Metadata& at(std::size_t i) {
        const std::size_t b = i / kBlock;
        Block& block = ring_[b % kAhead];
        if (b != reading_) {
            reading_ = b;
            std::unique_lock lock(mutex_);
            current_ = b;  // the blocks before it are free again
            if (claimed_ == b) {
                ++claimed_;
                lock.unlock();
                changed_.notify_all();
                fill(block, b);
            } else {
                changed_.notify_all();
                // While a helper fills it, the check fills the next free block.
                while (block.ready != b) {
                    if (claimed_ < blocks_ && claimed_ < current_ + kAhead)
                        fill_next(lock);
                    else
                        changed_.wait(lock);
                }
            }
        }
        return block.items[i - b * kBlock];
    }

  private:
    static constexpr std::size_t kBlock = 256;
    static constexpr std::size_t kAhead = 8;
    static constexpr std::size_t kNone = std::size_t(-1);

    struct Block {
        std::vector<Metadata> items;
        std::size_t ready = kNone;  // the block whose items it holds; guarded by mutex_
    };

    void fill(Block& block, std::size_t b) {
        block.items.clear();
        const std::size_t end = std::min(entries_.size(), (b + 1) * kBlock);
        for (std::size_t i = b * kBlock; i < end; ++i) block.items.push_back(query_(entries_[i]));
    }

    // Claims the next block, fills it without holding the lock and marks it
    // ready; `lock` holds mutex_ before and after.
    void fill_next(std::unique_lock<std::mutex>& lock) {
        const std::size_t b = claimed_++;
        Block& block = ring_[b % kAhead];
        lock.unlock();
        fill(block, b);
        lock.lock();
        block.ready = b;
        changed_.notify_all();
    }

    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stopping_ || claimed_ >= blocks_ || claimed_ < current_ + kAhead;
            });
            if (stopping_ || claimed_ >= blocks_) return;
            fill_next(lock);
        }
    }

    const std::vector<ManifestFile>& entries_;
    const Query query_;
    const std::size_t blocks_;
    std::array<Block, kAhead> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t reading_ = kNone;  // the block at() read last; the check's thread only
    std::size_t claimed_ = 0;      // blocks begun so far; guarded by mutex_
    std::size_t current_ = 0;      // the first block still in use; guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    std::vector<std::jthread> helpers_;
};

// The check phase. Each entry's metadata is queried ahead (MetadataAhead)
// and judged in manifest order on the run's thread; a file that must be read
// is hashed on one of a few worker threads, so that several files are hashed
// at once. Verdicts are applied to the state, and counted in the progress,
// strictly in manifest order; the first failure in that order ends the
// phase. At most a bounded window of entries waits for its verdict, so memory
// does not grow with the folder.
class CheckPhase {
  public:
    CheckPhase(const UpdateOptions& options, const Manifest& manifest, LocalState& state,
               const ProgressSink& sink, std::stop_token stop)
        : options_(options),
          manifest_(manifest),
          state_(state),
          sink_(sink),
          throttle_(options.clock),
          folder_(open_folder(options.game_dir)),
          metadata_(
              manifest.files, [this](const ManifestFile& entry) { return query(entry); },
              worker_count() - 1),
          on_stop_(stop, [this] { stop_all(); }) {}

    ~CheckPhase() {
        stop_all();
        workers_.clear();  // joins
    }

    // The entries to download, in manifest order, or the first failure.
    UpdateResult<std::vector<const ManifestFile*>> run() {
        const std::uint64_t n = manifest_.files.size();
        for (std::size_t i = 0; i < n; ++i) {
            const ManifestFile& entry = manifest_.files[i];
            report(false);
            const FileRecord* recorded = nullptr;
            if (!options_.full_check)
                if (auto it = state_.files.find(entry.path); it != state_.files.end())
                    recorded = &it->second;
            const auto& metadata = metadata_.at(i);
            std::optional<Verdict> verdict;
            switch (judge_by_metadata(metadata, entry, recorded)) {
                case MetadataVerdict::Download:
                    verdict.emplace(std::optional<FileRecord>());
                    break;
                case MetadataVerdict::Recorded:
                    if (window_.empty()) {  // the record stays as it is
                        ++done_;
                        continue;
                    }
                    verdict.emplace(std::optional<FileRecord>(*recorded));
                    break;
                case MetadataVerdict::Hash:
                    break;
            }
            if (verdict && window_.empty()) {
                apply(entry, std::move(verdict->value()));
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                Waiting& waiting = window_.emplace_back(Waiting{&entry, {}});
                if (verdict) {
                    waiting.verdict = std::move(verdict);
                } else {
                    jobs_.push_back({&waiting, *metadata});
                    ++hashing_;
                }
            }
            if (!verdict) start_job();
            while (!window_.empty() &&
                   (window_.size() > kMaxWaiting || hashing_ > max_hashing() || front_is_ready())) {
                if (auto failed = take_front()) return std::move(*failed);
            }
        }
        while (!window_.empty())
            if (auto failed = take_front()) return std::move(*failed);
        done_ = n;
        report(true);
        return std::move(to_download_);
    }

  private:
    static constexpr std::size_t kMaxWaiting = 1024;
    using Verdict = UpdateResult<std::optional<FileRecord>>;

    struct Waiting {
        const ManifestFile* entry;
        std::optional<Verdict> verdict;  // guarded by mutex_ while a worker may set it
    };
    struct Job {
        Waiting* waiting;  // elements of a deque stay where they are while it grows
        FileMetadata metadata;
    };

    static std::size_t worker_count() {
        return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    }
    static std::size_t max_hashing() { return 2 * worker_count(); }

    std::filesystem::path local_path(const ManifestFile& entry) const {
        return game_file_path(options_.game_dir, entry.path);
    }

    // The game folder, or nothing when it cannot be opened: each file is
    // then queried by its whole path.
    static std::optional<platform::Folder> open_folder(const std::filesystem::path& game_dir) {
        std::error_code ec;
        std::optional<platform::Folder> folder(std::in_place, game_dir, ec);
        if (ec) folder.reset();
        return folder;
    }

    // Called from the threads of MetadataAhead.
    MetadataAhead::Metadata query(const ManifestFile& entry) const {
        return folder_ ? read_file_metadata(*folder_, entry.path)
                       : read_file_metadata(local_path(entry));
    }

    void report(bool forced) {
        const std::uint64_t n = manifest_.files.size();
        if (throttle_.due() || forced) sink_(ProgressEvent{ProgressEvent::CheckingFiles{done_, n}});
    }

    void apply(const ManifestFile& entry, std::optional<FileRecord>&& record) {
        ++done_;
        if (record) {
            auto it = state_.files.find(entry.path);
            if (it == state_.files.end())
                state_.files.emplace(entry.path, std::move(*record));
            else if (it->second != *record)
                it->second = std::move(*record);
        } else {
            state_.files.erase(entry.path);
            to_download_.push_back(&entry);
        }
    }

    bool front_is_ready() {
        std::lock_guard lock(mutex_);
        return window_.front().verdict.has_value();
    }

    // Waits for the first waiting entry's verdict and applies it; a failure is returned.
    std::optional<UpdateError> take_front() {
        std::unique_lock lock(mutex_);
        const std::stop_token stop = stop_.get_token();
        changed_.wait(lock, [&] { return window_.front().verdict || stop.stop_requested(); });
        Waiting waiting = std::move(window_.front());
        window_.pop_front();
        lock.unlock();
        if (!waiting.verdict)  // stopped before its hashing began
            return UpdateError(UpdateError::Io{
                local_path(*waiting.entry), std::make_error_code(std::errc::operation_canceled)});
        if (!*waiting.verdict) return std::move(waiting.verdict->error());
        apply(*waiting.entry, std::move(waiting.verdict->value()));
        return std::nullopt;
    }

    // Starts another worker while there are fewer than jobs and allowed threads.
    void start_job() {
        {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
        if (workers_.size() < worker_count() && workers_.size() < hashing_)
            workers_.emplace_back([this] { work(); });
    }

    void work() {
        const std::stop_token stop = stop_.get_token();
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !jobs_.empty() || stop.stop_requested(); });
            if (stop.stop_requested()) return;
            const Job job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            Verdict verdict = check_content(local_path(*job.waiting->entry), *job.waiting->entry,
                                            job.metadata, stop);
            lock.lock();
            job.waiting->verdict.emplace(std::move(verdict));
            --hashing_;
            changed_.notify_all();
        }
    }

    void stop_all() {
        stop_.request_stop();
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    const UpdateOptions& options_;
    const Manifest& manifest_;
    LocalState& state_;
    const ProgressSink& sink_;
    ProgressThrottle throttle_;
    const std::optional<platform::Folder> folder_;
    MetadataAhead metadata_;  // after folder_, which its threads use
    std::uint64_t done_ = 0;  // entries whose verdict is applied
    std::vector<const ManifestFile*> to_download_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> window_;  // in manifest order
    std::deque<Job> jobs_;
    std::atomic<std::size_t> hashing_ = 0;  // jobs queued or being hashed
    std::stop_source stop_;
    std::vector<std::jthread> workers_;
    std::stop_callback<std::function<void()>> on_stop_;  // after what stop_all() uses
};

// Bytes still to fetch for the entries: their sizes minus what their partial
// files already hold (a partial file larger than its entry starts afresh).
std::uint64_t bytes_to_fetch(const std::filesystem::path& game_dir,
                             const std::vector<const ManifestFile*>& entries,
                             const LocalState& state) {
    std::uint64_t total = 0;
    for (const ManifestFile* entry : entries) {
        if (state.files.contains(entry->path)) continue;  // finished in this run
        std::error_code ec;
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

// DiskSpace when the game folder's file system has less room than `needed`
// plus the temporary state file saved after the downloads (a generous
// estimate of its size: each record takes under 200 bytes besides its path).
std::optional<UpdateError> lack_of_space(const std::filesystem::path& game_dir,
                                         std::uint64_t needed, const LocalState& state) {
    if (needed == 0) return std::nullopt;
    std::error_code ec;
    const platform::Folder folder(game_dir, ec);
    const std::uint64_t available = ec ? 0 : folder.free_space(ec);
    if (ec) return std::nullopt;  // the downloads report what is wrong
    std::uint64_t state_bytes = 4096;
    for (const auto& [path, record] : state.files) state_bytes += path.size() + 200;
    needed += state_bytes;
    if (needed <= available) return std::nullopt;
    return UpdateError(UpdateError::DiskSpace{game_dir, needed, available});
}

bool is_out_of_space(const UpdateError& error) {
    const auto* io = error.get_if<UpdateError::Io>();
    return io && io->source == std::errc::no_space_on_device;
}

// Removes the partial file of an entry, reached without following links.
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

}  // namespace

UpdateResult<UpdateOutcome> run_game_update(const UpdateOptions& options, const ProgressSink& sink,
                                            std::stop_token stop) {
    // The state file is read while the client is made and the manifest is
    // fetched and read.
    LocalState state;
    std::jthread state_reader([&state, &options] { state = load_state(options.game_dir); });
    auto client = http_client(options.http);
    if (!client) return std::move(client.error());

    std::error_code ec;
    std::filesystem::create_directories(options.game_dir, ec);
    if (ec) return UpdateError::Io{options.game_dir, ec};

    sink(ProgressEvent{ProgressEvent::CheckingForUpdates{}});
    UpdateResult<Manifest> parsed = [&]() -> UpdateResult<Manifest> {
        // The document's bytes go as soon as it is read.
        auto bytes = fetch_bytes(**client, std::string(options.manifest_url.buffer()), stop,
                                 options.retry_wait);
        if (!bytes) return std::move(bytes.error());
        return parse_manifest(*bytes);
    }();
    if (!parsed) return std::move(parsed.error());
    Manifest& manifest = *parsed;
    if (auto valid = validate_manifest(manifest); !valid) return std::move(valid.error());
    state_reader.join();

    auto checked = CheckPhase(options, manifest, state, sink, stop).run();
    if (!checked) return std::move(checked.error());
    const std::vector<const ManifestFile*>& to_download = *checked;
    if (auto saved = save_state(options.game_dir, state); !saved) return std::move(saved.error());

    // Download phase.
    const std::uint64_t byte_total =
        std::accumulate(to_download.begin(), to_download.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const ManifestFile* f) { return sum + f->size; });
    // A folder that cannot hold the downloads fails now, not when the disk is full.
    if (auto lack = lack_of_space(options.game_dir,
                                  bytes_to_fetch(options.game_dir, to_download, state), state))
        return std::move(*lack);
    ProgressTracker tracker(sink, to_download.size(), byte_total, options.clock);
    std::optional<UpdateError> error;
    if (!to_download.empty()) {
        DownloadPhase phase(options, manifest, **client, to_download, tracker);
        error = phase.run(state, stop);
        // The disk filled up meanwhile: the failing file's partial data goes,
        // so that the records of the files finished so far can be saved.
        if (error && is_out_of_space(*error) && phase.failed())
            drop_partial(options.game_dir, *phase.failed());
    }

    // Without downloads and with the version already recorded, the state is
    // what the check phase saved.
    if (!to_download.empty() || (!error && state.manifest_version != manifest.version)) {
        if (!error) state.manifest_version = manifest.version;
        if (auto saved = save_state(options.game_dir, state); !saved)
            return std::move(saved.error());
    }
    if (error && is_out_of_space(*error)) {
        if (auto lack = lack_of_space(options.game_dir,
                                      bytes_to_fetch(options.game_dir, to_download, state), state))
            return std::move(*lack);
    }
    if (error) return std::move(*error);
    return UpdateOutcome{manifest.version, to_download.size(), byte_total};
}

}  // namespace dunmarr
