// Whether the game folder's disk can hold what an update run fetches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/update_error.h"
#include "core/files/state.h"
#include "core/update/file_plan.h"

namespace dunmarr {

// Bytes still to fetch for the plans whose files the state does not record
// (finished in this run): the sum of what each plan fetches.
std::uint64_t bytes_to_fetch(const std::vector<FilePlan>& plans, const LocalState& state);

// Whether the game folder's file system has room for `needed` bytes plus the
// temporary state file saved after the downloads: DiskSpace when it has not.
// A folder whose free space cannot be read counts as having room (the
// downloads then report what is wrong).
UpdateResult<Ok> room_for(const std::filesystem::path& game_dir, std::uint64_t needed,
                          const LocalState& state);

// Whether a download failed because the disk is full.
bool is_out_of_space(const UpdateError& error);

}  // namespace dunmarr
