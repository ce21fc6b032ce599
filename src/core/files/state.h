// The known-good file records kept in the game folder (".launcher-state.json").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/update_error.h"

namespace dunmarr {

// What the launcher saw of a known-good file.
struct FileRecord {
    std::string hash;  // SHA-256, 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // last-write time, nanoseconds since 1970 (0 before)
    bool operator==(const FileRecord&) const = default;
};

// A signed document (the game manifest, the launcher record) that the game
// folder accepted last: its sequence and the trusted keys whose signatures on
// it verified. Kept only by a launcher that trusts keys.
struct SignedRecord {
    std::uint64_t sequence = 0;
    std::vector<std::string> keys;  // lower-case hexadecimal
    bool operator==(const SignedRecord&) const = default;
};

// The state file's content.
struct LocalState {
    // `version` of the last manifest that a run applied without error; empty until then.
    std::string manifest_version;
    // Records by manifest path exactly as spelled in the manifest, in byte order
    // of the path. std::less<> allows look-ups by string_view.
    std::map<std::string, FileRecord, std::less<>> files;
    // Written as the member `signedManifest` only when there is one, so that a
    // folder that never saw a signed manifest keeps the same bytes.
    std::optional<SignedRecord> signed_manifest;
    // The same for launcher.json, as the member `signedLauncher`.
    std::optional<SignedRecord> signed_launcher;
    // The paths of the release named by manifest_version but those it marks
    // as the player's (`keep`, never recorded), in byte order,
    // written with it and emptied before a later run changes any game file, so
    // that the folder can tell without the update service whether it still
    // holds that release whole. Written as the member `releaseFiles` only when
    // there are any.
    std::vector<std::string> release_files;
    // The sequence of the signed manifest whose withdrawn files were last
    // taken away, as the member `withdrawnFor` when there is one, so that a
    // run stopped before then takes them away next time even though the
    // manifest's sequence is already the accepted one. Absent (as in the
    // files of earlier launchers): not done for any manifest.
    std::optional<std::uint64_t> withdrawn_for;
    bool operator==(const LocalState&) const = default;
};

// Reads the state file of the game folder. Never fails: a missing,
// unreadable or malformed file (wrong types, a record missing a member, a
// repeated member, trailing data, more than 16 signing keys, a release path
// listed twice or out of byte order), one larger than
// twice the largest manifest, or one that is not a regular file (a pipe is
// never waited on), gives the empty state. Unknown members are skipped.
LocalState load_state(const std::filesystem::path& game_dir);

// What load_state found, for the checks that must tell a state file deleted on
// purpose (Missing) from one that is there but cannot be used (Damaged: not
// readable, not a regular file, or malformed).
struct StateFile {
    enum class Found { Missing, Read, Damaged };
    LocalState state;  // empty unless Read
    Found found = Found::Missing;
};
StateFile read_state_file(const std::filesystem::path& game_dir);

// The state file's bytes as load_state reads them; nullopt when malformed.
std::optional<LocalState> parse_state(std::string_view bytes);

// The state file's exact bytes: indented JSON, two spaces per level, members
// `manifestVersion` then `files`, each record `size`, `modified`, `hash`, then
// `releaseFiles`, `signedManifest` and `signedLauncher` (`sequence`, `keys`)
// and `withdrawnFor` when there are any; no final line feed.
std::string state_json(const LocalState& state);

// Waits until every earlier write on the game folder's file system is on the
// disk (where the system can do that at once; elsewhere each game file was
// synced when written), then writes state_json to ".launcher-state.json.tmp"
// (created or truncated; a link or anything but a regular file of that name
// is refused, not followed), syncs its data to the disk, renames it over
// ".launcher-state.json" and syncs the folder, so that after a power cut
// either state is whole and names no file whose data was lost. Errors
// are UpdateError::Io naming the game folder (opening or syncing it), the
// temporary file (write) or the state file (rename); a failed rename leaves the temporary
// file behind and the old state file as it was.
UpdateResult<Ok> save_state(const std::filesystem::path& game_dir, const LocalState& state);

// True when the game folder holds the state file as a regular file (a folder
// of that name does not count), false too when the file system cannot tell.
bool state_exists(const std::filesystem::path& game_dir);

}  // namespace dunmarr
