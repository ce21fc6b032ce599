// Whether the game folder's disk can hold what an update run fetches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/update_error.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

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

}  // namespace dunmarr
