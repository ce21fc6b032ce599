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

// Deletes the file `file` itself (a link, not what it points to); a missing
// file is fine. On Windows a file held open (the launcher that is still
// ending) is waited for as Folder::remove_file does. Io with the file.
UpdateResult<Ok> remove_launcher_file(const std::filesystem::path& file,
                                      std::stop_token stop = {});

// Deletes a game folder (`folder`, made absolute and normal first, then
// checked and deleted as that same path). Only a game folder, one that holds
// the state file as a regular file, is touched: another is refused with Io
// (the folder, invalid argument) and left whole. A missing folder is fine.
// What goes is what belongs to the game, each with everything in it, links
// removed as links and never followed: the first component of every path the
// state records, the launcher's own files (its state, its partial and
// temporary files, its update), every entry whose name starts with
// `launcher_name` (the launcher and the images its self-updates set aside;
// none when empty), and what the game makes beside its files
// (kGameMadeEntries). Names are compared without regard to ASCII case, as
// Windows finds them. Anything else stays (another game sharing the folder,
// the player's own files); the folder itself goes only when nothing stayed.
// Returns the entries that stayed.
UpdateResult<std::vector<std::filesystem::path>> delete_game_folder(
    const std::filesystem::path& folder, const std::filesystem::path& launcher_name = {},
    std::stop_token stop = {});

}  // namespace dunmarr
