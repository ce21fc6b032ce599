// What an update run does with a file that is wrong: the check phase makes
// one plan a file, the download phase carries it out.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/manifest/manifest.h"

namespace dunmarr {

// The ways of bringing a file right, each the fallback of the one before.
enum class FileMethod {
    FromStore,  // move it in from the files fetched ahead (move_from_store)
    Chunks,     // write it anew from the chunks the folder holds (update_file_by_chunks)
    Repair,     // mend the file in place from its block map (repair_file)
    Resume,     // continue the partial file beside it (download_file)
    Whole,      // download it whole
    // From other players and the servers' web seeds at once, for an entry
    // with a torrent while a peer session runs; its fallback is the plan's
    // own download (Resume or Whole). Chosen by the download phase.
    Peers,
};

struct FilePlan {
    const ManifestFile* entry = nullptr;
    FileMethod method = FileMethod::Whole;
    std::uint64_t local_size = 0;    // Repair: the file's size now
    // Resume, Chunks, and FromStore for its fallback: what the partial file
    // holds that may be kept
    std::uint64_t partial_size = 0;

    // What the plan fetches that takes room on the disk: for a repair, which
    // writes in place, only what the file grows by; for the rest of a
    // partial file, what it lacks; for a file moved in from the store, which
    // is on the same disk already, nothing; for a chunk update, which writes
    // the new file beside the old one, what the partial file lacks, however
    // few of those bytes are fetched.
    std::uint64_t bytes_to_fetch() const;
};

// The plan of an entry whose file must be brought right: a move from the
// store where it holds a file of the entry's hash and size; else a chunk
// update where the entry has a chunk map; else a repair where
// can_repair allows; else the rest of a partial file, where one is there (one
// larger than the entry, or not a regular file, keeps nothing: the download
// starts afresh); else the whole file.
FilePlan plan_file(const std::filesystem::path& game_dir, const ManifestFile& entry);

}  // namespace dunmarr
