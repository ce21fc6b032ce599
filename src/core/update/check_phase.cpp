#include "core/update/check_phase.h"

#include <algorithm>
#include <thread>

#include "core/files/check_file.h"

namespace dunmarr {

namespace {

constexpr std::size_t kMaxWaiting = 1024;

std::size_t hasher_count() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}
std::size_t max_hashing() { return 2 * hasher_count(); }

// The game folder, or nothing when it cannot be opened: each file is then
// queried by its whole path.
std::optional<platform::Folder> open_folder(const std::filesystem::path& game_dir) {
    std::error_code ec;
    std::optional<platform::Folder> folder(std::in_place, game_dir, ec);
    if (ec) folder.reset();
    return folder;
}

}  // namespace

CheckPhase::CheckPhase(const UpdateOptions& options, const CheckedManifest& manifest,
                       LocalState& state, const ProgressSink& sink, std::stop_token stop)
    : options_(options),
      manifest_(manifest),
      state_(state),
      sink_(sink),
      throttle_(options.clock),
      folder_(open_folder(options.game_dir)),
      metadata_(
          manifest->files, [this](const ManifestFile& entry) { return query(entry); },
          hasher_count() - 1),
      stop_(stop),
      hashers_(hasher_count()),
      on_stop_(stop, [this] {
          hashers_.request_stop();
          std::lock_guard lock(mutex_);  // so that take_front() cannot miss it
          changed_.notify_all();
      }) {}

UpdateResult<std::vector<FilePlan>> CheckPhase::run() {
    const std::uint64_t n = manifest_->files.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ManifestFile& entry = manifest_->files[i];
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
            window_.push_back(Waiting{&entry, std::move(verdict)});
        }
        if (!window_.back().verdict) hash(window_.back(), *metadata);
        while (!window_.empty() && must_take_front())
            if (auto taken = take_front(); !taken) return std::move(taken.error());
    }
    while (!window_.empty())
        if (auto taken = take_front(); !taken) return std::move(taken.error());
    done_ = n;
    report(true);
    return std::move(plans_);
}

std::filesystem::path CheckPhase::local_path(const ManifestFile& entry) const {
    return game_file_path(options_.game_dir, entry.path);
}

// Called from the threads of MetadataAhead.
MetadataAhead::Metadata CheckPhase::query(const ManifestFile& entry) const {
    return folder_ ? read_file_metadata(*folder_, entry.path)
                   : read_file_metadata(local_path(entry));
}

void CheckPhase::report(bool forced) {
    const std::uint64_t n = manifest_->files.size();
    if (throttle_.due() || forced) sink_(ProgressEvent{ProgressEvent::CheckingFiles{done_, n}});
}

void CheckPhase::apply(const ManifestFile& entry, std::optional<FileRecord>&& record) {
    ++done_;
    if (record) {
        auto it = state_.files.find(entry.path);
        if (it == state_.files.end())
            state_.files.emplace(entry.path, std::move(*record));
        else if (it->second != *record)
            it->second = std::move(*record);
    } else {
        state_.files.erase(entry.path);
        plans_.push_back(plan_file(options_.game_dir, entry));
    }
}

// Reads and hashes the file on a hashing thread; its verdict lands in `waiting`.
void CheckPhase::hash(Waiting& waiting, const FileMetadata& metadata) {
    {
        std::lock_guard lock(mutex_);
        ++hashing_;
    }
    auto job = [this, &waiting, metadata](std::stop_token stop) {
        Verdict verdict = check_content(local_path(*waiting.entry), *waiting.entry, metadata, stop);
        std::lock_guard lock(mutex_);
        waiting.verdict.emplace(std::move(verdict));
        --hashing_;
        changed_.notify_all();
    };
    // Without a thread to spare (and once stopped) the job is done here.
    if (!hashers_.post(job)) job(stop_);
}

// Whether the first waiting entry is to be taken now: its verdict is in, or
// too many entries or hashing jobs wait.
bool CheckPhase::must_take_front() {
    std::lock_guard lock(mutex_);
    return window_.size() > kMaxWaiting || hashing_ > max_hashing() ||
           window_.front().verdict.has_value();
}

// Waits for the first waiting entry's verdict and applies it; a failure is returned.
UpdateResult<Ok> CheckPhase::take_front() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock,
                  [&] { return window_.front().verdict || hashers_.stop_requested(); });
    // Stopped with the verdict still out: the entry stays in the window, where
    // its hashing job, still running or not, may yet write the verdict until
    // hashers_ has joined it.
    if (!window_.front().verdict)
        return UpdateError::Io{local_path(*window_.front().entry),
                               std::make_error_code(std::errc::operation_canceled)};
    Waiting waiting = std::move(window_.front());
    window_.pop_front();
    lock.unlock();
    if (!*waiting.verdict) return std::move(waiting.verdict->error());
    apply(*waiting.entry, std::move(waiting.verdict->value()));
    return Ok{};
}

}  // namespace dunmarr
