// What a game folder accepted of signed documents, kept a second time outside
// it, so that a state file that is damaged or cannot be read does not forget
// which sequences the folder may no longer go below.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/base/update_error.h"
#include "core/files/state.h"

namespace dunmarr {

struct AcceptedRecords {
    std::optional<SignedRecord> manifest;  // the game manifest's
    std::optional<SignedRecord> launcher;  // launcher.json's
    bool operator==(const AcceptedRecords&) const = default;
};

// The copy in the player's own state folder: "accepted/dunmarr-<id>.json",
// <id> naming the game folder by its identity (Folder::identity, as its lock
// does), in the state file's format without file records. Written only by a
// launcher that trusts keys.
class AcceptedRecordsCopy {
  public:
    // No state folder, or a game folder whose identity cannot be read (it is
    // missing): nothing is read or kept.
    AcceptedRecordsCopy(const std::optional<std::filesystem::path>& state_folder,
                        const std::filesystem::path& game_dir);

    // What is kept; nothing when there is no copy or it cannot be used.
    AcceptedRecords load() const;

    // Keeps `records`, each the stronger of it and what is kept already
    // (stronger), so that the copy never goes down whatever order runs save
    // in; with `afresh` (the state file was deleted on purpose) as given.
    // Errors are UpdateError::Io; nothing without a copy.
    UpdateResult<Ok> keep(const AcceptedRecords& records, std::span<const std::string> trusted,
                          bool afresh) const;

  private:
    std::filesystem::path folder_;  // empty: no copy
    std::filesystem::path name_;
};

// What binds the game folder, from the state file as read_state_file found it
// and the copy: the stronger of the two records of each document. A state
// file deleted on purpose (Missing) starts afresh: neither binds.
AcceptedRecords binding_records(const StateFile& file, const AcceptedRecords& copy,
                                std::span<const std::string> trusted);

}  // namespace dunmarr
