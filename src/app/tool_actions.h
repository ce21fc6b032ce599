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
class InstallRegion;
class LauncherWindow;
}

namespace dunmarr::app {

// Hands a web address to the browser; an empty one is ignored. A failure is
// one "could not open …" line on standard error.
void open_link(const QString& url);

// Shows the game folder in the file manager; a failure is one line on standard error.
void open_game_folder(const std::filesystem::path& game_dir);

// Shows the launcher's log in the system's text viewer; a failure is one line
// on standard error (and in the log).
void open_log(const std::filesystem::path& log_file);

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
