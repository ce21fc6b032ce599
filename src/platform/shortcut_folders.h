// Where the launcher's menu and desktop shortcuts go.
#pragma once

#include <filesystem>
#include <optional>

namespace dunmarr::platform {

// The kind of shortcut the desktop of this system uses.
enum class ShortcutKind {
    DesktopEntry,  // a freedesktop desktop entry ("<name>.desktop")
    ShellLink,     // a Windows shell link ("<name>.lnk")
};

// Where the launcher's shortcuts go, and in which form.
struct ShortcutFolders {
    ShortcutKind kind;
    // The menu's folder: "$XDG_DATA_HOME/applications" (default
    // "~/.local/share/applications"); on Windows the roaming application data
    // folder joined with "Microsoft\Windows\Start Menu\Programs". nullopt when
    // the system cannot tell (no home folder, no roaming application data).
    std::optional<std::filesystem::path> menu;
    // The desktop folder when it exists as a folder: XDG_DESKTOP_DIR from the
    // environment, else from "$XDG_CONFIG_HOME/user-dirs.dirs" (the file
    // xdg-user-dir reads), else "~/Desktop"; on Windows the desktop known folder.
    std::optional<std::filesystem::path> desktop;
    // Where a desktop entry's icon is installed: "$XDG_DATA_HOME/icons"
    // (default "~/.local/share/icons"). Unused for shell links.
    std::optional<std::filesystem::path> icons;
};
ShortcutFolders shortcut_folders();

// The player's own folder for what the launcher keeps about itself (its log):
// "$XDG_STATE_HOME/dunmarr" (default "~/.local/state/dunmarr", product::kId);
// on Windows the local application data folder joined with "DunMarr"
// (product::kName). nullopt when the system cannot tell. It may not exist yet.
std::optional<std::filesystem::path> user_state_folder();

}  // namespace dunmarr::platform
