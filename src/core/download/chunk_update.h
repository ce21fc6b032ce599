// Chunk update: a game file that has a published chunk map is written anew
// from the chunks of its new content that the folder already holds,
// wherever they lie, and only the others are fetched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/update_error.h"
#include "core/chunks/chunk_map.h"
#include "core/download/download.h"
#include "core/download/progress.h"
#include "core/download/repair.h"
#include "core/http/busy.h"
#include "core/http/http_client.h"
#include "core/http/retry.h"
#include "core/manifest/manifest.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

// Where a chunk lies in a local file.
struct ChunkPlace {
    std::size_t file = 0;  // of the files the index was given
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// An index of the chunks of some local files, by their SHA-256, as a cut
// gives them. Used by one thread at a time.
class ChunkIndex {
  public:
    // A file, known by the number returned, and then its chunks as the cut
    // finds them; where a chunk is in several places the first stays.
    std::size_t add_file(const std::filesystem::path& path);
    // False when the chunk was indexed already.
    bool add_chunk(std::size_t file, std::uint64_t offset, const Chunk& chunk);
    const ChunkPlace* find(const Sha256::Digest& digest) const;
    const std::filesystem::path& file(std::size_t i) const { return files_[i]; }

  private:
    struct DigestHash {
        std::size_t operator()(const Sha256::Digest& d) const noexcept;
    };
    std::vector<std::filesystem::path> files_;
    std::unordered_map<Sha256::Digest, ChunkPlace, DigestHash> places_;
};

// The files of an update run whose chunks any file may take: those the
// local state records that the new release no longer lists (what a renamed
// or split archive was). Each larger than 1 MiB is cut once for the whole
// run, when a file first needs chunks its own old content lacks, and stays
// open until the run's downloads end (the run removes withdrawn files only
// then), at most kMostChunks chunks of them in all. Used from several
// threads at once.
class ChunkSeeds {
  public:
    explicit ChunkSeeds(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}

    // The place of the chunk among the seeds, cut with `sizes`, or nothing.
    std::optional<ChunkPlace> find(const Sha256::Digest& digest, ChunkSizes sizes,
                                   std::stop_token stop);
    // Reads up to `size` bytes at `offset` of the seed of a place find gave,
    // as SharedReadFile::read_at does.
    std::size_t read_at(std::size_t file, std::uint64_t offset, char* buffer, std::size_t size,
                        std::error_code& ec) const;

  private:
    // No more are held open at once, nor indexed: a release drops far fewer
    // archives (a million chunks of 64 KiB are 60 GB of them; the index
    // takes about 100 bytes a chunk).
    static constexpr std::size_t kMostOpen = 256;
    static constexpr std::size_t kMostChunks = 1'000'000;

    std::vector<std::filesystem::path> files_;
    std::mutex mutex_;
    std::optional<ChunkSizes> cut_with_;  // the rule the index was cut with; guarded by mutex_
    std::size_t chunks_ = 0;              // in index_
    ChunkIndex index_;                    // guarded by mutex_ until cut_with_ is set
    // Of each file of index_, open since it was cut; read without the lock.
    std::vector<std::unique_ptr<platform::SharedReadFile>> open_;
};

struct ChunkJob {
    HttpClient& client;   // for the chunk map
    FileSource& source;   // for the chunks
    std::string map_url;  // the chunk map's absolute address
    std::filesystem::path game_dir;
    const ManifestFile& entry;  // with a chunk map (validate_manifest kept it)
    ProgressTracker& tracker;
    TargetFolders* folders = nullptr;  // as for DownloadJob
    ChunkSeeds* seeds = nullptr;       // the run's other files to take chunks from; null: none
    BusyGate* busy = nullptr;          // as for DownloadJob, the chunk map's fetch included
};

// Brings the file to its entry through its partial file:
// 1. fetches the chunk map and checks its SHA-256 against the entry and its
//    shape (parse_chunk_map); anything else falls back;
// 2. cuts the file as it is (its old content) with the map's rule, and, for
//    chunks it does not hold, the run's seeds;
// 3. writes the new content in order into the partial file (continuing the
//    chunks an interrupted update wrote there): a chunk found locally is read
//    and hashed again before it is written; each run of the others is
//    fetched with one single-range request ("Range: bytes=A-B") and every
//    chunk is checked against the map as it arrives; a chunk found locally
//    that turns out changed is fetched instead. Where every chunk the file
//    holds is where the new content has it (a damaged file, or one changed
//    in place) and it can be changed in place (repair_file's conditions),
//    the file is mended in place instead, its kept chunks read back into
//    the whole file's hash and the others written at their offsets;
// 4. settles the file as a download does (its whole SHA-256 has the last
//    word; a mismatch falls back).
// A server that answers a range with 200, 416, 501 or another range falls
// back (server_ignores_ranges). Progress counts the bytes fetched: those taken
// from the disk come off the tracker's total. A kill at any moment leaves the
// old file as it was and a partial file the next run continues. Errors: Io,
// HashMismatch (a fetched chunk, after the retries), Http and HttpStatus
// (after the retries), Paused. Mended in place, a kill leaves a file the
// state no longer vouches for, which the next run checks again.
RepairResult update_file_by_chunks(const ChunkJob& job, std::stop_token stop = {},
                                   const RetryWait& wait = sleep_before_retry);

}  // namespace dunmarr
