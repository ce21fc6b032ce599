// The resumable downloader: brings one game file to the content its manifest
// entry describes, through a ".part" file beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/download/file_source.h"
#include "core/files/state.h"
#include "core/http/http_client.h"
#include "core/http/retry.h"
#include "core/manifest/manifest.h"
#include "core/download/progress.h"
#include "core/base/update_error.h"
#include "platform/folder.h"

namespace dunmarr {

// The folders that downloads write into, opened once and reused: the game
// folder, and the folder of the latest file while the next files lie in it
// too. Each is opened as platform::Folder::subfolder does (missing levels
// created, no link followed below the game folder, anything but a folder
// refused). Used by one thread at a time.
class TargetFolders {
  public:
    explicit TargetFolders(std::filesystem::path game_dir) : game_dir_(std::move(game_dir)) {}

    // The open folder that holds the file of a manifest path (one that passed
    // the path rules). Failures: Io naming the folder that could not be opened.
    UpdateResult<const platform::Folder*> folder_of(std::string_view manifest_path);

  private:
    std::filesystem::path game_dir_;
    std::optional<platform::Folder> root_;
    std::optional<platform::Folder> last_;  // the folder of last_parent_
    std::string last_parent_;               // a manifest path's part before its last "/"
};

struct DownloadJob {
    FileSource& source;  // shared with the run's other downloads
    std::filesystem::path game_dir;
    ManifestFile entry;        // path, size, lower-case hash
    ProgressTracker& tracker;  // bytes done and bytes transferred are kept current
    // Folders kept open across the jobs of one thread; null: opened for this job alone.
    TargetFolders* folders = nullptr;
    // Continuing a partial file, an answer with the whole file (a server that
    // ignores the range) fails with HttpStatus, not retried, instead of
    // starting afresh: another source can send the rest.
    bool range_or_fail = false;
    // The file's request without a range, already sent (source.send): the
    // first attempt reads its answer, or lets go of it at once where part of
    // the file is kept. Null: none.
    std::unique_ptr<HttpCall> sent = nullptr;
    // Called when the whole body has arrived, before it is checked and put in
    // place, so that the caller may send its next request meanwhile.
    std::function<void()> on_received = {};
    // Called before each attempt after the first.
    std::function<void()> on_retry = {};
    // What the check found the partial file to hold that may be kept (the
    // file plan's partial size); 0: nothing, and the disk is not asked again
    // (a partial file there is started afresh). Unknown: looked at.
    std::optional<std::uint64_t> partial_size = std::nullopt;
    // Where a busy answer (503, 429) is waited out, shared with the run's
    // other requests (with_retries); null: a gate of this download's own.
    BusyGate* busy = nullptr;
};

// The partial file of a target: the same path with ".part" added to the name.
std::filesystem::path partial_path(const std::filesystem::path& target);

// Removes the partial file of an entry, reached without following links.
void drop_partial(const std::filesystem::path& game_dir, const ManifestFile& entry);

// Downloads job.entry into game_dir and returns the record of the finished
// file. The data goes to the partial file, continuing an earlier partial file
// with a range request when the server allows; it is hashed as it is written
// and renamed over the target only once its size and SHA-256 match the entry.
// Failures: Http, HttpStatus, Io, HashMismatch, SizeMismatch. Up to three
// attempts, waiting 1 s then 2 s after transient failures (see is_transient;
// Io is never retried, nor a request the source's pace check found too slow:
// that check compares with other sources, one of which can send the file); each failed
// attempt takes back the bytes it added to the tracker's bytes done (a
// ProgressScope each). Does not
// call begin_file/end_file. A busy answer is no attempt: it is waited out
// at job.busy and asked again, for as long as it takes.
//
// A stop request (pause or shutdown) abandons the call at once, also during a
// retry wait, and returns UpdateError::Paused. The partial file keeps every
// byte received so far, and the tracker is left as it is, as if the call had
// simply been dropped; the next call continues from the partial file.
UpdateResult<FileRecord> download_file(DownloadJob job, std::stop_token stop = {},
                                       const RetryWait& wait = sleep_before_retry);

}  // namespace dunmarr
