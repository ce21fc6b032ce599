// Files that an earlier manifest listed and a newer one no longer does: what
// the launcher wrote and is still as it wrote it goes, anything the player
// changed stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "core/files/state.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

// Goes through the state's records of paths that `manifest` does not list
// (compared as validate_manifest compares paths, so that another spelling of
// a listed path is left alone). A regular file still as recorded (the size,
// and the time the check phase compares, or else the SHA-256) is removed with
// its record, one `note` line each ("removed P, no longer published"), and
// then each folder above it that is left empty, up to the game folder itself
// and never one a listed path lies in. A file that differs from its record,
// or anything but a regular file, stays and loses its record, as the player's
// now ("kept P, changed since it was installed"); a missing one loses its
// record. What cannot be looked at or removed keeps its record and is one
// `note` line. Nothing is followed through a link, and a record whose path
// breaks the path rules is left alone, so nothing outside the game folder is
// touched. The caller saves the state: until then a removed file's record
// names a missing file, which the next call drops. Returns the files removed.
std::uint64_t remove_withdrawn(const std::filesystem::path& game_dir,
                               const CheckedManifest& manifest, LocalState& state,
                               const std::function<void(const std::string&)>& note,
                               std::stop_token stop = {});

}  // namespace dunmarr
