// The check phase of an update run: which files of the game folder must be
// brought right, and how.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/base/update_error.h"
#include "core/download/progress.h"
#include "core/files/file_metadata.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"
#include "core/update/file_plan.h"
#include "core/update/metadata_ahead.h"
#include "core/update/update_run.h"
#include "platform/folder.h"
#include "platform/ordered_slots.h"
#include "platform/work_queue.h"

namespace dunmarr {

// Each entry's metadata is queried ahead (MetadataAhead) and judged in
// manifest order on the run's thread; a file that must be read is hashed on
// one of a few worker threads, so that several files are hashed at once.
// Verdicts are applied to the state, and counted in the progress, strictly in
// manifest order; the first failure in that order ends the phase. At most a
// bounded window of entries waits for its verdict, so memory does not grow
// with the folder.
class CheckPhase {
  public:
    CheckPhase(const UpdateOptions& options, const CheckedManifest& manifest, LocalState& state,
               const ProgressSink& sink, std::stop_token stop);

    // A plan for each file to bring right (plan_file), in manifest order, or
    // the first failure.
    UpdateResult<std::vector<FilePlan>> run();

  private:
    using Verdict = UpdateResult<std::optional<FileRecord>>;
    struct Waiting {
        const ManifestFile* entry = nullptr;
        std::optional<Verdict> verdict;  // the hashing job's until the slot is published
    };

    std::filesystem::path local_path(const ManifestFile& entry) const;
    MetadataAhead::Metadata query(const ManifestFile& entry) const;
    void report(bool forced);
    void apply(const ManifestFile& entry, std::optional<FileRecord>&& record);
    void hash(std::uint64_t slot, const FileMetadata& metadata);
    UpdateResult<Ok> take_front();

    const UpdateOptions& options_;
    const CheckedManifest& manifest_;
    LocalState& state_;
    const ProgressSink& sink_;
    ProgressThrottle throttle_;
    const std::optional<platform::Folder> folder_;
    MetadataAhead metadata_;  // after folder_, which its threads use
    std::uint64_t done_ = 0;  // entries whose verdict is applied
    std::vector<FilePlan> plans_;

    // The entries that wait for a verdict, in manifest order, at most
    // kMaxWaiting; front_ is the next to be applied.
    static constexpr std::size_t kMaxWaiting = 1024;
    platform::OrderedSlots<Waiting> window_{kMaxWaiting};
    std::uint64_t front_ = 0;
    std::atomic<std::size_t> hashing_ = 0;  // hashing jobs queued or running
    const std::stop_token stop_;            // the run's
    const std::size_t max_hashing_;         // more wait for their verdict in the window
    platform::WorkQueue hashers_;           // after what its jobs use
    std::stop_callback<std::function<void()>> on_stop_;  // after hashers_, which it stops
};

}  // namespace dunmarr
