// The small actions of the tools panel, the links and the install panel's
// folder picker. User-interface thread.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/runtime.h"

namespace dunmarr::ui {
class FeedsRegion;
class InstallRegion;
class LauncherWindow;
}

namespace dunmarr::app {

// The three below say in the window how they went (open-failure: none, or
// why not), and a failure is also one line on standard error (and in the
// log): "could not open ", the target, ": " and why, which for a missing
// opener names it ("xdg-open is not installed") rather than the target.

// Hands a web address to the browser; an empty one is ignored.
void open_link(ui::FeedsRegion& feeds, const QString& url);

// Shows the game folder in the file manager (a failure of the file manager's
// own: "xdg-open FOLDER: …").
void open_game_folder(ui::LauncherWindow& window, const std::filesystem::path& game_dir);

// Shows the launcher's log in the system's text viewer.
void open_log(ui::LauncherWindow& window, const std::filesystem::path& log_file);

// Deletes the game's cache folder on the runtime (a big cache takes a while)
// and posts cache-result; a failure is also one "clear cache: …" line on
// standard error. `busy` is shared by every request of one window: a request
// while one is under way is ignored.
void clear_game_cache(Runtime& runtime, ui::LauncherWindow& window,
                      const std::filesystem::path& game_dir, const std::shared_ptr<bool>& busy);

// Shows a folder picker opening in start_folder (none when empty); the chosen
// folder, or nullopt when the player cancelled.
using FolderPicker = std::function<std::optional<QString>(const QString& start_folder)>;
std::optional<QString> system_folder_picker(const QString& start_folder);

// Lets the player pick the install folder, starting from the nearest existing
// folder of install-path; a pick is handled like an edit of the path field.
void browse_for_folder(ui::InstallRegion& install, const FolderPicker& pick = system_folder_picker);

}  // namespace dunmarr::app
