// What stands where an update run must write: a folder where a file is to go,
// a file where a folder is to go. What the launcher wrote itself and no
// longer needs goes; anything else stays and is named.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/update_error.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

// An entry to download that something in the game folder blocks: Io naming
// what is in the way, with Refusal::FolderInTheWay or Refusal::FileInTheWay.
struct Blocked {
    const ManifestFile* entry;
    UpdateError error;
};

// Makes way for each entry of `to_download` (a manifest's, in its order): a
// folder at the entry's path, or a file (or anything but a folder) where one
// of its folders must be. A folder goes when it holds nothing but folders and
// files that the state records, still as recorded (the size and time the
// check phase compares), of paths the manifest no longer lists; such a file
// goes where a folder must be. Their records go with them. Anything else
// (the player's files, a changed game file, a pipe) stays: the entries it
// blocks leave `to_download` and are returned, in manifest order. Links are
// neither followed nor removed here (the download refuses them).
std::vector<Blocked> make_way(const std::filesystem::path& game_dir,
                              const CheckedManifest& manifest,
                              std::vector<const ManifestFile*>& to_download, LocalState& state,
                              std::stop_token stop = {});

// Makes way for the launcher's own files at the top of the game folder (the
// state file, the settings file, their temporary twins, the self-update's
// staging file), where an earlier launcher may have let a manifest put a
// folder: such a folder goes on the same terms, its records with it. One that
// must stay in place of the state file or its twin fails the run (Io, with
// Refusal::FolderInTheWay), as no state could be saved; in place of the
// others it is one `note` line and the run goes on.
UpdateResult<Ok> make_way_for_launcher_files(const std::filesystem::path& game_dir,
                                             LocalState& state,
                                             const std::function<void(const std::string&)>& note,
                                             std::stop_token stop = {});

}  // namespace dunmarr
