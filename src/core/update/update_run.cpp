#include "core/update/update_run.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "core/files/check_file.h"
#include "core/files/state.h"
#include "core/http/fetch.h"
#include "core/manifest/manifest.h"
#include "core/manifest/manifest_url.h"
#include "core/update/download.h"
#include "platform.h"

namespace dunmarr {

namespace {

// The download phase: jobs over the download list, at most `parallel` in
// flight, results taken as they complete while the pause signal is watched.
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
        while (taken < list_.size()) {
            changed_.wait(lock,
                          [&] { return paused_ || !results_.empty() || stop.stop_requested(); });
            if (paused_ || stop.stop_requested()) {
                error = UpdateError::Paused{};
                break;
            }
            auto [entry, result] = std::move(results_.front());
            results_.pop_front();
            ++taken;
            if (!result) {
                error = std::move(result.error());
                break;
            }
            state.files.insert_or_assign(entry->path, std::move(*result));
        }
        lock.unlock();
        stop_all();  // drops the jobs still in flight; their partial files stay
        threads.clear();
        // Files that were finished when the run stopped keep their records.
        for (auto& [entry, result] : results_)
            if (result) state.files.insert_or_assign(entry->path, std::move(*result));
        return error;
    }

  private:
    void stop_all() {
        jobs_stop_.request_stop();
        // Under the lock, so that run() cannot miss it between checking the
        // run's stop token and starting to wait.
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= list_.size() || jobs_stop_.stop_requested()) return;
            auto result = download(*list_[i]);
            // A file that was finished still counts when the run is being stopped.
            if (!result && jobs_stop_.stop_requested()) return;
            std::lock_guard lock(mutex_);
            results_.emplace_back(list_[i], std::move(result));
            changed_.notify_all();
        }
    }

    UpdateResult<FileRecord> download(const ManifestFile& entry) {
        auto base = files_base_url(options_.manifest_url, manifest_.base_url);
        if (!base) return std::move(base.error());
        const std::string url(file_url(*base, entry.path).buffer());
        tracker_.begin_file(entry.path);
        auto record = download_file({client_, url, options_.game_dir, entry, tracker_},
                                    jobs_stop_.get_token(), options_.retry_wait);
        if (record) tracker_.end_file(entry.path);
        return record;
    }

    const UpdateOptions& options_;
    const Manifest& manifest_;
    HttpClient& client_;
    const std::vector<const ManifestFile*>& list_;
    ProgressTracker& tracker_;

    std::stop_source jobs_stop_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<const ManifestFile*, UpdateResult<FileRecord>>>
        results_;          // guarded by mutex_
    bool paused_ = false;  // guarded by mutex_
};

}  // namespace

UpdateResult<UpdateOutcome> run_game_update(const UpdateOptions& options, const ProgressSink& sink,
                                            std::stop_token stop) {
    auto client = http_client(options.http);
    if (!client) return std::move(client.error());

    std::error_code ec;
    std::filesystem::create_directories(options.game_dir, ec);
    if (ec) return UpdateError::Io{options.game_dir, ec};

    sink(ProgressEvent{ProgressEvent::CheckingForUpdates{}});
    auto bytes =
        fetch_bytes(**client, std::string(options.manifest_url.buffer()), stop, options.retry_wait);
    if (!bytes) return std::move(bytes.error());
    auto parsed = parse_manifest(*bytes);
    if (!parsed) return std::move(parsed.error());
    Manifest& manifest = *parsed;
    if (auto valid = validate_manifest(manifest); !valid) return std::move(valid.error());

    LocalState state = load_state(options.game_dir);

    // Check phase: one file at a time, in manifest order.
    const std::uint64_t n = manifest.files.size();
    std::vector<const ManifestFile*> to_download;
    for (std::uint64_t done = 0; done < n; ++done) {
        sink(ProgressEvent{ProgressEvent::CheckingFiles{done, n}});
        const ManifestFile& entry = manifest.files[done];
        const FileRecord* recorded = nullptr;
        if (!options.full_check)
            if (auto it = state.files.find(entry.path); it != state.files.end())
                recorded = &it->second;
        auto checked =
            check_file(game_file_path(options.game_dir, entry.path), entry, recorded, stop);
        if (!checked) return std::move(checked.error());
        if (*checked) {
            state.files.insert_or_assign(entry.path, std::move(**checked));
        } else {
            state.files.erase(entry.path);
            to_download.push_back(&entry);
        }
    }
    sink(ProgressEvent{ProgressEvent::CheckingFiles{n, n}});
    if (auto saved = save_state(options.game_dir, state); !saved) return std::move(saved.error());

    // Download phase.
    const std::uint64_t byte_total =
        std::accumulate(to_download.begin(), to_download.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const ManifestFile* f) { return sum + f->size; });
    ProgressTracker tracker(sink, to_download.size(), byte_total);
    std::optional<UpdateError> error;
    if (!to_download.empty())
        error = DownloadPhase(options, manifest, **client, to_download, tracker).run(state, stop);

    if (!error) state.manifest_version = manifest.version;
    if (auto saved = save_state(options.game_dir, state); !saved) return std::move(saved.error());
    if (error) return std::move(*error);
    return UpdateOutcome{manifest.version, to_download.size(), byte_total};
}

}  // namespace dunmarr
