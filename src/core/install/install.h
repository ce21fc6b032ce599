// Installing the launcher into a game folder of the player's choice: the copy
// of the executable, the empty state file, the shortcuts, and the removal of
// the copy it was installed from.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/update_error.h"
#include "platform/shortcut_folders.h"

namespace dunmarr {

// The product name without the characters shortcut names cannot hold
// (" * / : < > ? \ |, U+0000–U+001F and U+007F–U+009F), white space trimmed
// at both ends; "Launcher" when nothing remains.
std::string shortcut_name(std::string_view product_name);

// Copies the running executable into the chosen folder and marks the folder
// as a game folder, in this order, stopping at the first failure:
// the executable's path (unknown: Io with an empty path); the folder created
// with its parents (Io with the folder); ".launcher-write-test" written and
// deleted (Io with that file); the target = the folder joined with the
// executable's file name (none: Io with the executable, invalid argument);
// unless the target is the executable itself (the same file), the executable copied to
// "<target>.part" with its permission bits, its data synced to the disk, and
// renamed over the target, then the folder synced (Io with the target); the
// empty state saved unless the folder has a state file (save_state's error).
// Inside the folder nothing is written through a link: a link (or file) named
// ".launcher-write-test" or "<target>.part" is removed and a new file made,
// and a link at the target is replaced, never followed.
// Returns the target path.
UpdateResult<std::filesystem::path> install_files(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& executable);

// Whether two paths name the same file: equal canonical paths, where two paths
// that have no canonical form (missing, unreadable) count as equal.
bool same_canonical_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether a failure of the installation means the folder may not be written:
// Io with a permission-denied, not-permitted or read-only-file-system error.
bool is_permission_error(const UpdateError& error);

// The crest shown by a desktop entry: PNG bytes of a square image.
struct ShortcutIcon {
    std::string png;
    unsigned size = 0;  // width and height in pixels
};

// The shortcuts of `target` as create_shortcuts writes them: the file name
// and its bytes, the folders it goes into (the menu's, then the desktop when
// there is one) and, for a desktop entry with an icon, the icon's file.
// Errors as create_shortcuts gives them.
struct ShortcutPlan {
    std::string file_name;
    std::string content;
    std::vector<std::filesystem::path> places;
    std::optional<std::filesystem::path> icon_file;
};
UpdateResult<ShortcutPlan> plan_shortcuts(const std::string& name,
                                          const std::filesystem::path& target,
                                          const platform::ShortcutFolders& folders,
                                          const ShortcutIcon& icon = {});

// Writes the shortcuts of `target` (working directory: its folder, no
// arguments) into the menu folder, then into the desktop folder when there is
// one, each replacing a file of the same name, each folder created with its
// parents. Desktop entries are "<name>.desktop" (the desktop's copy made
// executable) and show the icon installed as
// "<icons>/hicolor/<size>x<size>/apps/<name>.png"; shell links are
// "<name>.lnk". Returns the shortcut files written; the first failure ends it
// (Io with the file or folder; no menu folder: Io "Start Menu", not found),
// and the shortcuts already written stay.
UpdateResult<std::vector<std::filesystem::path>> create_shortcuts(
    const std::string& name, const std::filesystem::path& target,
    const platform::ShortcutFolders& folders, const ShortcutIcon& icon = {});

// Starts the installed copy with "--installed-from" and the old executable's
// path, in the chosen folder. Not waited for.
std::error_code start_installed_copy(const std::filesystem::path& target,
                                     const std::filesystem::path& old_executable,
                                     const std::filesystem::path& folder);

// What remove_old_launcher does to the file system; tests replace them.
struct RemovalSteps {
    // Deletes one file; a missing file is an error of the not-found kind.
    std::function<std::error_code(const std::filesystem::path&)> remove;
    // Waits between attempts; false when the stop token cut the wait short.
    std::function<bool(std::chrono::milliseconds, std::stop_token)> wait;
};
RemovalSteps real_removal_steps();

inline constexpr int kRemovalAttempts = 20;
inline constexpr std::chrono::milliseconds kRemovalPause{500};

// In the installed copy: deletes the launcher it was installed from. Does
// nothing when the running executable is unknown, when old_path is that same
// file, or when either size cannot be read or the sizes differ (the file is
// not a copy of this launcher). Up to 20 attempts, 500 ms apart; a missing
// file ends it quietly. The error after the last attempt is Io with old_path;
// a stop request ends it quietly.
UpdateResult<Ok> remove_old_launcher(
    const std::filesystem::path& old_path, const std::optional<std::filesystem::path>& executable,
    std::stop_token stop = {}, const RemovalSteps& steps = real_removal_steps());

}  // namespace dunmarr
