/*
 * Decides whether a failed update still leaves something to play. The kind of the error is looked
 * at first; only a failure of the network or the service leads on to comparing the state file's
 * records with the files on disk. One missing or differing file is enough for the answer to be no.
 */
#include "core/update/offline_play.h"

#include "core/files/file_metadata.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"
#include "platform/folder.h"

namespace dunmarr {

bool failed_on_service_side(const UpdateError& error) {
    // The kinds are listed without a default, so that a compiler which warns of unhandled
    // enumerators points here when one is added.
    switch (error.kind()) {
        case UpdateError::Kind::Http:
        case UpdateError::Kind::HttpStatus:
            return true;
        case UpdateError::Kind::Untrusted:
        case UpdateError::Kind::Manifest:
        case UpdateError::Kind::TooLarge:
        case UpdateError::Kind::Io:
        case UpdateError::Kind::DiskSpace:
        case UpdateError::Kind::HashMismatch:
        case UpdateError::Kind::SizeMismatch:
        case UpdateError::Kind::Paused:
            return false;
    }
    return false;
}

std::optional<std::string> complete_release(const std::filesystem::path& game_dir,
                                            std::stop_token stop) {
    StateFile found = read_state_file(game_dir);
    if (found.found != StateFile::Found::Read) return std::nullopt;
    const LocalState& state = found.state;
    // Without a version or a file list there is nothing to check; an empty list would otherwise
    // pass the loop below and count as complete.
    if (state.manifest_version.empty() || state.release_files.empty()) return std::nullopt;
    std::error_code ec;
    const platform::Folder folder(game_dir, ec);
    if (ec) return std::nullopt;
    for (const std::string& path : state.release_files) {
        if (stop.stop_requested()) return std::nullopt;
        // The state file is read from disk: a path it names is taken only
        // when a manifest could have named it.
        if (!check_manifest_path(path)) return std::nullopt;
        const auto record = state.files.find(path);
        if (record == state.files.end()) return std::nullopt;
        const auto metadata = read_file_metadata(folder, path);
        // Size and time must both be equal: a file recorded with 100 bytes and now 90 long ends
        // the search, and so does one of 100 bytes with another time.
        if (!metadata || !metadata->regular || metadata->size != record->second.size ||
            metadata->modified != record->second.modified)
            return std::nullopt;
    }
    return state.manifest_version;
}

std::optional<std::string> offline_release(const UpdateError& error,
                                           const std::filesystem::path& game_dir,
                                           std::stop_token stop) {
    if (!failed_on_service_side(error)) return std::nullopt;
    return complete_release(game_dir, stop);
}

}  // namespace dunmarr
