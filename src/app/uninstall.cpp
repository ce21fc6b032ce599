#include "app/uninstall.h"

#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/files/state.h"
#include "core/install/install.h"
#include "core/install/uninstall.h"
#include "core/text/diagnostic.h"
#include "app/install_panel.h"
#include "app/window_notifier.h"
#include "platform/file_info.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/uninstall_entry.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {

namespace fs = std::filesystem;
using ui::LauncherWindow;

void line(const std::string& text) { write_diagnostic("uninstall: ", text); }

bool delete_folder(const fs::path& folder, std::stop_token stop) {
    if (!state_exists(folder) && fs::exists(folder)) {
        line("left " + platform::path_text(folder) + ": it holds no " +
             std::string(kStateFileName) + ", so it is not a game folder");
        return false;
    }
    auto deleted = delete_game_folder(folder, stop);
    if (!deleted) line(deleted.error().display_text());
    return deleted.ok();
}

}  // namespace

void register_installation(const LauncherConfig& config) {
#ifdef _WIN32
    if (!config.executable) return;
    std::uint64_t size = 0;
    for (const auto& [path, record] : load_state(config.game_dir).files) size += record.size;
    std::error_code ec;
    const auto exe_size = fs::file_size(*config.executable, ec);
    if (!ec) size += exe_size;
    const platform::UninstallEntry entry{
        .display_name = std::string(kProductName),
        .display_version = std::string(kLauncherVersion),
        .publisher = std::string(kProductName),
        .executable = *config.executable,
        .install_location = config.game_dir,
        .estimated_size_bytes = size,
    };
    if (auto failed = platform::write_uninstall_entry(kProductName, entry))
        write_diagnostic("could not list the launcher among the installed programs: ",
                         failed.message());
#else
    (void)config;  // the desktop entries are the installation
#endif
}

bool uninstall_launcher(const UninstallContext& context, bool with_game_folder,
                        std::stop_token stop) {
    bool whole = true;
    if (context.executable) {
        auto removed = remove_shortcuts(shortcut_name(kProductName), *context.executable,
                                        context.shortcut_folders(), context.icon);
        if (!removed) {
            line("shortcuts: " + removed.error().display_text());
            whole = false;
        } else {
            for (const auto& kept : removed->kept)
                line("left " + platform::path_text(kept) + ": it starts another launcher");
        }
    }
    if (auto ec = platform::remove_uninstall_entry(kProductName, context.game_dir)) {
        line("the entry in the list of programs: " + ec.message());
        whole = false;
    }
#ifdef _WIN32
    (void)stop;  // the copy does the waiting
    // This program's own file cannot go while it runs: a copy outside the
    // game folder deletes it, and the game folder, once this one has ended.
    if (!context.executable) return false;
    std::vector<platform::OsString> args{fs::path("--finish-uninstall").native(),
                                         context.executable->native()};
    if (with_game_folder) {
        args.push_back(fs::path("--delete-folder").native());
        args.push_back(context.game_dir.native());
    }
    std::error_code ec;
    auto copy = platform::Process::start_temporary_copy(*context.executable, args, ec);
    if (!copy) {
        line("could not start the removal of " + platform::path_text(*context.executable) + ": " +
             ec.message());
        return false;
    }
    std::move(*copy).detach();
    return whole;
#else
    if (context.executable) {
        if (auto removed = remove_launcher_file(*context.executable, stop); !removed) {
            line(removed.error().display_text());
            whole = false;
        }
    }
    if (with_game_folder && !delete_folder(context.game_dir, stop)) whole = false;
    return whole;
#endif
}

int finish_uninstall(const LaunchArguments& args) {
    bool whole = true;
    if (args.finish_uninstall) {
        if (auto removed = remove_launcher_file(fs::path(*args.finish_uninstall)); !removed) {
            line(removed.error().display_text());
            whole = false;
        }
    }
    if (args.delete_folder && !delete_folder(fs::path(*args.delete_folder), {})) whole = false;
    return whole ? 0 : 1;
}

void offer_uninstall(LauncherWindow& window, Runtime& runtime, UninstallContext context) {
    window.setPanel(LauncherWindow::Panel::Uninstall);
    if (context.icon.png.empty()) context.icon = shortcut_icon();
    QObject::connect(&window, &LauncherWindow::uninstall, &window,
                     [&window, &runtime, context = std::move(context)] {
        if (window.uninstallState() == LauncherWindow::UninstallState::Working) return;
        window.setUninstallState(LauncherWindow::UninstallState::Working);
        const bool delete_folder = window.deleteGameFolder();
        // The runtime ends its tasks before the window goes, so notifying it is safe.
        const bool spawned = runtime.spawn(
            [notify = WindowNotifier(&window), context, delete_folder](std::stop_token stop) {
                notify.uninstalled(uninstall_launcher(context, delete_folder, stop), context.quit);
            });
        if (!spawned) window.setUninstallState(LauncherWindow::UninstallState::Failed);
    });
}

}  // namespace dunmarr::app
