// Taking the launcher off the computer ("--uninstall"): the window's question,
// the removal, and the temporary copy that finishes it on Windows.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "core/arguments.h"
#include "core/install/install.h"
#include "core/launcher_config.h"
#include "app/runtime.h"
#include "platform/shortcut_folders.h"

namespace dunmarr::ui {
class UninstallRegion;
}

namespace dunmarr::app {

// Writes the launcher's entry in the system's list of programs for an
// installed launcher (Windows; nothing elsewhere), with this version and the
// size of the recorded game files. Called at every start, so the entry
// follows self-updates. A failure is one diagnostic line.
void register_installation(const LauncherConfig& config);

struct UninstallContext {
    std::filesystem::path game_dir;
    std::optional<std::filesystem::path> executable;
    std::function<platform::ShortcutFolders()> shortcut_folders = platform::shortcut_folders;
    // The crest the desktop entries show (read on the user-interface thread:
    // no toolkit call happens on a worker).
    ShortcutIcon icon = {};
    // Ends the program once everything went (the window's side); none: the event loop quits.
    std::function<void()> quit = nullptr;
};

// Whether the launcher offers to uninstall itself: it is the installed copy
// in its game folder (is_installed_copy), not one run from elsewhere.
bool offers_uninstall(const LauncherConfig& config);

// Removes the shortcuts that start this launcher and its entry in the
// system's list of programs, then the launcher's file (only the installed
// copy in the game folder: one run from elsewhere stays) and, with
// with_game_folder, the game folder. A running program's file cannot be
// deleted on Windows: there a temporary copy of the launcher started with
// "--finish-uninstall" deletes both once this launcher has ended. Every
// failure is one "uninstall: …" line; false when something stayed.
bool uninstall_launcher(const UninstallContext& context, bool with_game_folder,
                        std::stop_token stop = {});

// The temporary copy's work: deletes the executable named by
// --finish-uninstall (waiting for the launcher that runs it to end) and the
// game folder named by --delete-folder. The exit status: 0 when both went.
int finish_uninstall(const LaunchArguments& args);

// The window's side: the uninstall is offered (the window opens its panel),
// with the game folder's deletion unticked; Uninstall runs uninstall_launcher on the runtime and
// quits when everything went, or shows the failure. Cancel closes the window.
void offer_uninstall(ui::UninstallRegion& region, Runtime& runtime, UninstallContext context);

}  // namespace dunmarr::app
