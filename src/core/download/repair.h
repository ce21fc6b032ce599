// Block repair: a game file that is wrong on disk but has a published block
// map is mended in place, fetching only the blocks that differ.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <variant>

#include "core/base/update_error.h"
#include "core/download/download.h"
#include "core/download/progress.h"
#include "core/files/state.h"
#include "core/http/http_client.h"
#include "core/http/retry.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

struct RepairJob {
    HttpClient& client;   // for the block map
    FileSource& source;   // for the blocks
    std::string map_url;  // the block map's absolute address
    std::filesystem::path game_dir;
    const ManifestFile& entry;  // with a block map (validate_manifest kept it)
    ProgressTracker& tracker;
    TargetFolders* folders = nullptr;  // as for DownloadJob
    BusyGate* busy = nullptr;          // as for DownloadJob, the block map's fetch included
};

// Why the file is downloaded whole after all; nothing of it was recorded.
struct RepairFallback {
    std::string reason;                  // one line, for the diagnostics
    bool server_ignores_ranges = false;  // 200, 416 or 501 to a range request, or a wrong range
};

using RepairResult = std::variant<FileRecord, RepairFallback, UpdateError>;

// Whether a repair can start: the entry has a block map and the file can be
// changed in place.
bool can_repair(const std::filesystem::path& game_dir, const ManifestFile& entry);
// Whether the entry's file can be changed in place: a regular file of at
// least one byte with no other hard link (changing it in place would change
// them too), and no partial file of an interrupted download lies beside it
// (that one is continued instead).
bool can_change_in_place(const std::filesystem::path& game_dir, const ManifestFile& entry);

// Repairs the target in place:
// 1. fetches the block map (exactly 32 bytes per block of the entry's size)
//    and checks its SHA-256 against the entry; anything else falls back;
// 2. reads the file block by block and hashes each; a block that matches the
//    map stays, the others (and those past the file's end) are missing;
// 3. fetches each run of adjacent missing blocks with one single-range request
//    ("Range: bytes=A-B"), checks every block it brings against the map before
//    it is written, and writes it at its offset; a server that answers with
//    200, 416 or 501, or with another range, makes it fall back;
// 4. gives the file the entry's size, syncs it, and checks the whole file's
//    SHA-256 (the blocks kept are read for it once more): a mismatch falls back.
// Progress counts only the bytes fetched: the bytes kept are taken off the
// tracker's total (and given back on a fallback). The game folder's record of
// the file was dropped before the downloads began, so a repair cut short at
// any moment leaves a file the next run checks again and repairs further.
// A file that cannot be opened to be changed in place, or a server that sends
// more than the range asked for, falls back too. Errors: Io (reading or
// writing the file), HashMismatch (a fetched block, after the retries), Http
// and HttpStatus (after the retries; a range cut short is retried from its
// first block not yet written), Paused.
// The verdict on the head of the answer to a single-range request for bytes
// first..last, shared by repairs and chunk updates: go on when it is that
// range; for a server that does not answer ranges (200, 206 of another
// range, 416, 501) what `fall_back` makes of the reason; any other status
// refused as an error of the file at `address`.
HttpVerdict judge_range_head(const HttpResponseHead& head, std::uint64_t first,
                             std::uint64_t last, const std::string& address,
                             const std::function<HttpVerdict(std::string reason)>& fall_back);

RepairResult repair_file(const RepairJob& job, std::stop_token stop = {},
                         const RetryWait& wait = sleep_before_retry);

}  // namespace dunmarr
