// The download phase of an update run: a scheduler of the list's files over
// the run's sources.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/update_error.h"
#include "core/download/chunk_update.h"
#include "core/download/download.h"
#include "core/download/repair.h"
#include "core/download/progress.h"
#include "core/files/state.h"
#include "core/http/http_client.h"
#include "core/manifest/manifest.h"
#include "core/update/file_plan.h"
#include "core/update/source_pool.h"
#include "core/update/update_run.h"

namespace dunmarr {

// Carries out the plans (FilePlan), at most options.parallelism (or
// parallel_downloads) files at once, while the pause signal is watched. With mirrors in the
// manifest the files are spread over the base address and the mirrors; a
// source that fails a file (a network error, an HTTP error status, a wrong
// size or hash, after the download's own retries; the whole file where the
// rest of a partial file or a repair's blocks were asked for) is set aside
// for the rest of the run, with one diagnostic line, and the file is fetched
// afresh from the next healthy one; so is, at once, a source whose download
// is far too slow beside the others (options.slow_source). A file that the
// store of files fetched ahead holds is moved in from there (checked first; a
// damaged one is downloaded instead, with one `note` line). A plan to repair
// (repair_file) turns into the whole download when the repair falls back, or
// once a server did not answer a range request with its range. A download
// that has received its file sends the request for its next one while it
// checks and renames the last, so that the server answers meanwhile; it keeps its turn for that file, so no more requests are
// under way at once than the limit of downloads.
class DownloadPhase {
  public:
    // Every request waits out a busy service at `busy`.
    DownloadPhase(const UpdateOptions& options, const CheckedManifest& manifest, HttpClient& client,
                  const std::vector<FilePlan>& plans, ProgressTracker& tracker, BusyGate& busy);

    // Records the finished files into `state`, those finished before a
    // failure, a pause or a stop included; returns the run's error, if any:
    // the first failure in time, which stops the other downloads (their
    // partial files stay), else Paused for a pause or a stop that came while
    // files were left.
    UpdateResult<Ok> run(LocalState& state, std::stop_token stop);

    // While run() goes, from any of its threads: the files finished so far
    // are recorded in its state and the state file is saved (a failure to
    // save is noted; the end of the run saves again).
    void keep_finished();

    // The entry whose download ended the run with an error, if any.
    const ManifestFile* failed() const { return failed_; }

  private:
    using Source = SourcePool::Source;
    // A request sent for a file before its download began.
    struct Sent {
        const Source* from = nullptr;
        std::unique_ptr<HttpCall> call;  // null: none was sent
    };
    // The file a download takes next, chosen before its turn.
    struct Next {
        const ManifestFile* entry = nullptr;  // null: none chosen
        std::size_t index = 0;
        Sent sent;
    };
    // How a download hears of the file it fetches: its body is in (the next
    // file is chosen and sent for), or it is asked for again (another attempt
    // or another source; what was sent is let go of, since the download is
    // not done yet).
    struct Hooks {
        std::function<void()> received;
        std::function<void()> retrying;
    };

    bool download_files(Parallelism& turns, std::stop_token stop);
    // Chooses the next entry not begun, if any, and sends its request where
    // that is the whole file from the start.
    void choose_next(Next& next, const Parallelism& turns);
    // One file from the sources in turn, beginning with the index-th healthy
    // one; `sent` is used where it asked the same source, and dropped.
    UpdateResult<FileRecord> fetch(const FilePlan& plan, std::size_t index, TargetFolders& folders,
                                   Sent sent, const Hooks& hooks, std::stop_token stop);
    // The file from one source: the plan's method, and its fallback where it has one.
    UpdateResult<FileRecord> fetch_from(Source& source, const FilePlan& plan,
                                        TargetFolders& folders, Sent sent, const Hooks& hooks,
                                        std::stop_token stop);
    // The methods, one each. A move from the store or a repair gives nullopt
    // where the file is to be downloaded instead (the reason noted); a
    // download, the rest of the partial file or the whole of it
    // (partial_size 0), has no fallback.
    std::optional<UpdateResult<FileRecord>> from_store(const FilePlan& plan, TargetFolders& folders,
                                                       std::stop_token stop);
    std::optional<UpdateResult<FileRecord>> repair(Source& source, const FilePlan& plan,
                                                   TargetFolders& folders, std::stop_token stop);
    std::optional<UpdateResult<FileRecord>> chunks(Source& source, const FilePlan& plan,
                                                   TargetFolders& folders, std::stop_token stop);
    // What a repair or a chunk update ended with: the record, an error, or
    // nullopt where the file is to be downloaded instead (the reason noted).
    std::optional<UpdateResult<FileRecord>> settled(Source& source, const ManifestFile& entry,
                                                    RepairResult result);
    std::vector<std::filesystem::path> chunk_seeds(const LocalState& state) const;
    // From peers and web seeds; nullopt where the file is to come from the
    // servers instead (the reason noted).
    std::optional<UpdateResult<FileRecord>> from_peers(const FilePlan& plan,
                                                       TargetFolders& folders,
                                                       std::stop_token stop);
    UpdateResult<FileRecord> download(Source& source, const FilePlan& plan,
                                      std::uint64_t partial_size, std::unique_ptr<HttpCall> call,
                                      TargetFolders& folders, const Hooks& hooks,
                                      std::stop_token stop);
    // The plan's method as this run can still carry it out: after a server
    // answered a range request with anything but the range, the next one.
    FileMethod method(const FilePlan& plan) const;
    void note(const std::string& line);

    const UpdateOptions& options_;
    HttpClient& client_;
    const std::vector<FilePlan>& plans_;  // in manifest order
    ProgressTracker& tracker_;
    BusyGate& busy_;
    SourcePool sources_;
    const std::unordered_set<std::string_view> listed_;  // the manifest's paths
    // The files whose chunks the chunk updates may take; null when no plan is one.
    std::unique_ptr<ChunkSeeds> seeds_;
    // Where block maps and chunk maps lie: "blocks/" beside the manifest; torrents: "torrents/".
    const std::string maps_;
    const std::string torrents_;
    // A server that answered a range request with anything but the range:
    // no more repairs in this run, and one diagnostic line.
    std::atomic<bool> no_ranges_{false};

    std::mutex mutex_;
    std::size_t next_ = 0;  // the next entry of list_ to begin; guarded by mutex_
    // In the order the downloads finished; guarded by mutex_.
    std::vector<std::pair<const ManifestFile*, UpdateResult<FileRecord>>> results_;
    const ManifestFile* failed_ = nullptr;
    LocalState* state_ = nullptr;  // run()'s, while it goes; guarded by mutex_
    std::size_t kept_ = 0;         // of results_, recorded in *state_; guarded by mutex_
};

}  // namespace dunmarr
