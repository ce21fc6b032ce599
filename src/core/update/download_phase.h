// The download phase of an update run, and what it needs to know of the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/base/update_error.h"
#include "core/download/download.h"
#include "core/download/progress.h"
#include "core/files/state.h"
#include "core/http/http_client.h"
#include "core/manifest/manifest.h"
#include "core/manifest/manifest_url.h"
#include "core/update/update_run.h"

namespace dunmarr {

// Downloads the list, at most options.parallelism (or parallel_downloads)
// files at once, while the pause signal is watched. With mirrors in the
// manifest the files are spread over the base address and the mirrors; a
// source that fails a file (a network error, an HTTP error status, a wrong
// size or hash, after the download's own retries; the whole file where the
// rest of a partial file or a repair's blocks were asked for) is set aside
// for the rest of the run, with one diagnostic line, and the file is fetched
// afresh from the next healthy one; so is, at once, a source whose download
// is far too slow beside the others (options.slow_source). A file with a block map that is there but
// wrong is repaired (repair_file) rather than downloaded whole, unless the
// repair falls back. A download that has received its file sends the request
// for its next one while it checks and renames the last, so that the server
// answers meanwhile; it keeps its turn for that file, so no more requests are
// under way at once than the limit of downloads.
class DownloadPhase {
  public:
    DownloadPhase(const UpdateOptions& options, const CheckedManifest& manifest, HttpClient& client,
                  const std::vector<const ManifestFile*>& list, ProgressTracker& tracker);

    // Records the finished files into `state`, those finished before a
    // failure, a pause or a stop included; returns the run's error, if any:
    // the first failure in time, which stops the other downloads (their
    // partial files stay), else Paused for a pause or a stop that came while
    // files were left.
    UpdateResult<Ok> run(LocalState& state, std::stop_token stop);

    // The entry whose download ended the run with an error, if any.
    const ManifestFile* failed() const { return failed_; }

  private:
    // Where files come from: the base address, then the manifest's mirrors.
    struct Source {
        std::string name;  // the address as the manifest gives it
        boost::urls::url base;
        std::size_t number = 0;  // in sources_
        std::atomic<bool> set_aside{false};  // failed a file: not used again in this run
    };

    // A request sent for a file before its download began.
    struct Sent {
        std::string url;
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
    UpdateResult<FileRecord> fetch(const ManifestFile& entry, std::size_t index,
                                   TargetFolders& folders, Sent sent, const Hooks& hooks,
                                   std::stop_token stop);
    UpdateResult<FileRecord> fetch_from(const Source& source, const ManifestFile& entry,
                                        TargetFolders& folders, Sent sent, const Hooks& hooks,
                                        std::stop_token stop);
    Source* healthy_source(std::size_t index);
    // The pace check of a request to the source; empty with a single source.
    PaceCheck watch(const Source& source);
    // What makes the pace checks of a source's requests; empty with a single source.
    std::function<PaceCheck()> watcher(const Source& source);
    // Whether a source that fails could hand over to another healthy one.
    bool others_healthy() const;
    void note(const std::string& line);

    const UpdateOptions& options_;
    HttpClient& client_;
    const std::vector<const ManifestFile*>& list_;
    ProgressTracker& tracker_;
    // An invalid base address fails each download; else the sources, the base
    // address first (a deque: its elements stay where they are).
    std::optional<UpdateError> bad_base_;
    std::deque<Source> sources_;
    // How fast the sources send, with more than one.
    std::shared_ptr<SourceSpeeds> speeds_;
    // Where block maps lie: "blocks/" beside the manifest.
    const std::string maps_;
    // A server that answered a range request with anything but the range:
    // no more repairs in this run, and one diagnostic line.
    std::atomic<bool> no_ranges_{false};
    // Setting a source aside and asking whether others are left, together.
    std::mutex aside_mutex_;

    std::mutex mutex_;
    std::size_t next_ = 0;  // the next entry of list_ to begin; guarded by mutex_
    // In the order the downloads finished; guarded by mutex_.
    std::vector<std::pair<const ManifestFile*, UpdateResult<FileRecord>>> results_;
    const ManifestFile* failed_ = nullptr;
};

// Which source takes the index-th file: the (index modulo their number)-th
// of those not set aside, by one reading of the flags; none when all are.
std::optional<std::size_t> pick_healthy(const std::vector<bool>& set_aside, std::size_t index);

// Bytes still to fetch for the entries: their sizes minus what their partial
// files already hold (a partial file larger than its entry starts afresh); for
// a file that can be repaired in place, only what it grows by.
std::uint64_t bytes_to_fetch(const std::filesystem::path& game_dir,
                             const std::vector<const ManifestFile*>& entries,
                             const LocalState& state);

// Whether the game folder's file system has room for `needed` bytes plus the
// temporary state file saved after the downloads: DiskSpace when it has not.
// A folder whose free space cannot be read counts as having room (the
// downloads then report what is wrong).
UpdateResult<Ok> room_for(const std::filesystem::path& game_dir, std::uint64_t needed,
                          const LocalState& state);

// Whether a download failed because the disk is full.
bool is_out_of_space(const UpdateError& error);

// Removes the partial file of an entry, reached without following links.
void drop_partial(const std::filesystem::path& game_dir, const ManifestFile& entry);

}  // namespace dunmarr
