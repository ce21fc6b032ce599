// Taking the launcher off the computer ("--uninstall"): the window's question,
// the removal, and the temporary copy that finishes it on Windows.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/arguments.h"
#include "core/install/install.h"
#include "core/launcher_config.h"
#include "app/runtime.h"
#include "platform/shortcut_folders.h"
#include "platform/text.h"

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
};

// What became of the game folder.
enum class GameFolderFate {
    Kept,             // not asked for: it stays as it was
    Deleted,          // gone, with everything in it
    PlayerFilesStay,  // the game's files went; what is not the game's stays (the log names it)
    NotAGameFolder,   // it holds no state file: nothing in it was touched
    Failed,           // the deletion failed part-way (the log says where)
    AtTheEnd,         // Windows: the copy deletes the game's part once the launcher has ended
};

// The temporary copy of the launcher that finishes an uninstall on Windows
// (a running program's file cannot be deleted): its arguments.
struct FinishingCopy {
    std::filesystem::path executable;
    std::vector<platform::OsString> args;
};

struct UninstallSummary {
    bool whole = true;  // everything that was to go went (or is the copy's to delete)
    GameFolderFate folder = GameFolderFate::Kept;
    // Windows: the copy to start once the player has read the summary; the
    // launcher's own file (and the game's part of the folder) go then.
    std::optional<FinishingCopy> finishing = std::nullopt;
};

// Whether the launcher offers to uninstall itself: it is the installed copy
// in its game folder (is_installed_copy), not one run from elsewhere.
bool offers_uninstall(const LauncherConfig& config);

// Removes the shortcuts that start this launcher and its entry in the
// system's list of programs, then the launcher's file (only the installed
// copy in the game folder: one run from elsewhere stays) and, with
// with_game_folder, the game folder. A running program's file cannot be
// deleted on Windows: there, once everything else went, the summary holds a
// temporary copy of the launcher to start with "--finish-uninstall"
// (start_finishing_copy), which deletes both once this launcher has ended.
// Every failure is one "uninstall: …" line.
UninstallSummary uninstall_launcher(const UninstallContext& context, bool with_game_folder,
                                    std::stop_token stop = {});

// Starts the copy, which waits for this launcher to end; a failure is one
// "uninstall: …" line, and false.
bool start_finishing_copy(const FinishingCopy& copy);

// The temporary copy's work: deletes the executable named by
// --finish-uninstall (waiting for the launcher that runs it to end) and the
// game folder named by --delete-folder. The exit status: 0 when both went.
int finish_uninstall(const LaunchArguments& args);

// The window's side: the uninstall is offered (the window opens its panel),
// with the game folder's deletion unticked; Uninstall runs uninstall_launcher
// on the runtime and shows what went and what stayed (done, or failed), and
// the player closes the window. Cancel closes the window too. A copy that
// finishes the uninstall starts as the program's event loop ends.
void offer_uninstall(ui::UninstallRegion& region, Runtime& runtime, UninstallContext context);

// What the window shows of a summary.
void show_uninstall_summary(ui::UninstallRegion& region, const UninstallSummary& summary);

}  // namespace dunmarr::app
