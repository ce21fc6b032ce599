// Taking the launcher off the player's computer: its shortcuts, its executable
// and, when the player asks for it, the game folder.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/update_error.h"
#include "core/install/install.h"
#include "platform/shortcut_folders.h"

namespace dunmarr {

struct ShortcutRemoval {
    std::vector<std::filesystem::path> removed;
    // Shortcuts of that name that start something else (another game folder's
    // launcher, or one the player changed): left where they are.
    std::vector<std::filesystem::path> kept;
};

// Removes the shortcuts create_shortcuts writes for `target` with the same
// arguments. A shortcut is removed only when it is a regular file holding
// exactly the bytes create_shortcuts would write now; a missing one is
// skipped. A desktop entry's icon goes too (when it holds `icon`'s bytes)
// unless a shortcut of that name was kept. The first failure ends it (Io with
// the file; no menu folder as create_shortcuts reports it).
UpdateResult<ShortcutRemoval> remove_shortcuts(const std::string& name,
                                               const std::filesystem::path& target,
                                               const platform::ShortcutFolders& folders,
                                               const ShortcutIcon& icon = {});

// Whether `executable` lies in the game folder itself (its folder is the game
// folder, by identity, however either path is spelled): the installed copy of
// the launcher, the only one an uninstall deletes. False when either cannot
// be looked at.
bool is_installed_copy(const std::filesystem::path& executable,
                       const std::filesystem::path& game_dir);

// Deletes the file `file` itself (a link, not what it points to); a missing
// file is fine. On Windows a file held open (the launcher that is still
// ending) is waited for as Folder::remove_file does. Io with the file.
UpdateResult<Ok> remove_launcher_file(const std::filesystem::path& file,
                                      std::stop_token stop = {});

// An entry of a game folder that its deletion left where it was.
struct KeptEntry {
    std::filesystem::path path;
    // A recorded game file that is no longer as the launcher wrote it (the
    // player changed it); otherwise not the game's at all.
    bool changed = false;
    bool operator==(const KeptEntry&) const = default;
};

// Deletes a game folder (`folder`, made absolute and normal first, then
// checked and deleted as that same path). Only a game folder, one that holds
// the state file as a regular file, is touched: another is refused with Io
// (the folder, invalid argument) and left whole. A missing folder is fine.
// What goes is what the launcher wrote and still knows as its own: every
// file the state records whose size and time are still those recorded (a
// file the player changed since stays), with the partial file of its next
// download beside it; the launcher's own files at the top by their exact
// names (its state, settings, temporary, staging and write-test files, and,
// with `launcher_name`, the executable of that name and the copies the
// installer and the self-update leave beside it), the state file last; and
// what the game writes for itself (kGameDisposableEntries) and the store of
// files fetched ahead (kNextStoreFolder), each with everything in it. Names are
// compared without regard to ASCII case, as Windows finds them. Folders of
// recorded paths go once they are empty; anything else stays (another game
// sharing the folder, the player's own files, also in the game's folders),
// and the folder itself goes only when nothing stayed. Links are removed as
// links, never followed. Returns the entries that stayed, in path order: a
// folder that holds none of the launcher's paths as one entry.
UpdateResult<std::vector<KeptEntry>> delete_game_folder(
    const std::filesystem::path& folder, const std::filesystem::path& launcher_name = {},
    std::stop_token stop = {});

}  // namespace dunmarr
