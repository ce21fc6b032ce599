// The window side of a first run: the install panel's path field and its
// Install button.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/install/install.h"
#include "platform/shortcut_folders.h"

namespace dunmarr::ui {
class InstallRegion;
}

namespace dunmarr::app {

// The install form's region of the window, its only writer: offered,
// install-path, install-error, example-path. User-interface thread.

// Stores the text in install-path and sets install-error: none for an empty or
// absolute path, not-absolute otherwise.
void validate_install_path(ui::InstallRegion& install, const QString& text);

// The game folder as install-path shows it before anything is typed.
void show_game_folder(ui::InstallRegion& install, const std::filesystem::path& game_dir);

// A first run: the install form is offered (the window opens its panel) on
// the default install location, and the path field is checked on every edit.
void offer_installation(ui::InstallRegion& install);

// What the installation works with besides the window. Tests replace parts.
struct InstallContext {
    // The running executable (the file that is copied); nullopt when unknown.
    std::optional<std::filesystem::path> executable;
    std::function<platform::ShortcutFolders()> shortcut_folders = platform::shortcut_folders;
    // Starts the installed copy (target, old executable, folder).
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&,
                                  const std::filesystem::path&)>
        start_copy = start_installed_copy;
    // Ends the program once the copy runs.
    std::function<void()> quit;
    // Starts the update run of an installation in place.
    std::function<void()> start_update_run;
};

// The crest as the desktop entries show it (the window's emblem).
ShortcutIcon shortcut_icon();

// Install: copies the launcher into the folder of install-path, marks it as a
// game folder, writes the shortcuts when create-shortcuts is ticked, then
// either (the folder already holds this launcher) withdraws the offer (the
// window closes the panel) and starts the update run, or starts the installed
// copy with "--installed-from" and quits. A failure of the copy or of starting
// it leaves the panel open with install-error set and one line on standard
// error; a shortcut failure only writes its line. User-interface thread.
void install_launcher(ui::InstallRegion& install, const InstallContext& context);

}  // namespace dunmarr::app
