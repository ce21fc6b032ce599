#include "core/update/check_phase.h"

#include <algorithm>
#include <thread>

#include "core/files/check_file.h"

namespace dunmarr {

namespace {

std::size_t hasher_count() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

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
      max_hashing_(2 * hasher_count()),
      hashers_(hasher_count()),
      on_stop_(stop, [this] {
          hashers_.request_stop();
          window_.stop();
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
        const bool waiting = front_ < window_.claimed();
        std::optional<Verdict> verdict;
        // The player's file is good as it is, whatever it holds; only a
        // missing one is made. (apply() records no such file.)
        if (entry.keep && metadata && metadata->regular) {
            verdict.emplace(std::optional<FileRecord>(FileRecord{}));
        } else {
            switch (judge_by_metadata(metadata, entry, recorded)) {
                case MetadataVerdict::Download:
                    verdict.emplace(std::optional<FileRecord>());
                    break;
                case MetadataVerdict::Recorded:
                    if (!waiting) {  // the record stays as it is
                        ++done_;
                        continue;
                    }
                    verdict.emplace(std::optional<FileRecord>(*recorded));
                    break;
                case MetadataVerdict::Hash:
                    break;
            }
        }
        if (verdict && !waiting) {
            apply(entry, std::move(verdict->value()));
            continue;
        }
        // The entry waits in the window, behind those before it; a full
        // window first gives up its first entry.
        std::optional<std::uint64_t> slot;
        while (!(slot = window_.try_claim())) {
            // An empty window that gives no slot has been stopped.
            if (front_ == window_.claimed())
                return UpdateError::Io{local_path(entry),
                                       std::make_error_code(std::errc::operation_canceled)};
            if (auto taken = take_front(); !taken) return std::move(taken.error());
        }
        Waiting& waiting_entry = window_[*slot];
        waiting_entry.entry = &entry;
        waiting_entry.verdict = std::move(verdict);
        if (waiting_entry.verdict)
            window_.publish(*slot);
        else
            hash(*slot, *metadata);
        while (front_ < window_.claimed() &&
               (hashing_.load(std::memory_order_relaxed) > max_hashing_ ||
                window_.published(front_)))
            if (auto taken = take_front(); !taken) return std::move(taken.error());
    }
    while (front_ < window_.claimed())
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
    if (record && entry.keep) {
        // No record: nothing compares the player's file, and no later
        // manifest that leaves it out removes it.
        state_.files.erase(entry.path);
    } else if (record) {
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

// Reads and hashes the file on a hashing thread; its verdict lands in the
// window's slot.
void CheckPhase::hash(std::uint64_t slot, const FileMetadata& metadata) {
    hashing_.fetch_add(1, std::memory_order_relaxed);
    auto job = [this, slot, metadata](std::stop_token stop) {
        Waiting& waiting = window_[slot];
        waiting.verdict.emplace(
            check_content(local_path(*waiting.entry), *waiting.entry, metadata, stop));
        hashing_.fetch_sub(1, std::memory_order_relaxed);
        window_.publish(slot);
    };
    // Without a thread to spare (and once stopped) the job is done here.
    if (!hashers_.post(job)) job(stop_);
}

// Waits for the first waiting entry's verdict and applies it; a failure is returned.
UpdateResult<Ok> CheckPhase::take_front() {
    Waiting* waiting = window_.wait(front_);
    // Stopped with the verdict still out: its hashing job, still running or
    // not, may yet write it until hashers_ has joined the job.
    if (!waiting)
        return UpdateError::Io{local_path(*window_[front_].entry),
                               std::make_error_code(std::errc::operation_canceled)};
    ++front_;
    Verdict verdict = std::move(*waiting->verdict);
    waiting->verdict.reset();
    if (!verdict) return std::move(verdict.error());
    apply(*waiting->entry, std::move(verdict.value()));
    return Ok{};
}

}  // namespace dunmarr
