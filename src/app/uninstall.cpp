#include "app/uninstall.h"

#include <QCoreApplication>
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

// Whether the game folder may be deleted: it holds the state file.
bool deletable(const fs::path& folder) {
    // An absent folder passes too, so repeating a removal does not fail. The link itself is
    // examined, not its target, so a dangling link counts as present; if the status can't be read,
    // the folder is refused.
    std::error_code ec;
    if (state_exists(folder) || fs::symlink_status(folder, ec).type() == fs::file_type::not_found)
        return true;
    line("left " + platform::path_text(folder) + ": it holds no " + std::string(kStateFileName) +
         ", so it is not a game folder");
    return false;
}

GameFolderFate delete_folder(const fs::path& folder, const fs::path& launcher_name,
                             std::stop_token stop) {
    if (!deletable(folder)) return GameFolderFate::NotAGameFolder;
    auto kept = delete_game_folder(folder, launcher_name, stop);
    if (!kept) {
        line(kept.error().display_text());
        return GameFolderFate::Failed;
    }
    for (const KeptEntry& entry : *kept)
        line("left " + platform::path_text(entry.path) +
             (entry.changed ? ": it changed since the launcher wrote it, so the folder stays"
                            : ": it is not the game's, so the folder stays"));
    return kept->empty() ? GameFolderFate::Deleted : GameFolderFate::PlayerFilesStay;
}

// Whether the fate of the folder leaves the uninstall whole.
bool went_as_asked(GameFolderFate fate) {
    switch (fate) {
        case GameFolderFate::Kept:
        case GameFolderFate::Deleted:
        case GameFolderFate::PlayerFilesStay:
        case GameFolderFate::AtTheEnd:
            return true;
        case GameFolderFate::NotAGameFolder:
        case GameFolderFate::Failed:
            return false;
    }
    return false;
}

LauncherWindow::UninstallFolder window_fate(GameFolderFate fate) {
    using F = LauncherWindow::UninstallFolder;
    switch (fate) {
        case GameFolderFate::Kept:
            return F::Kept;
        case GameFolderFate::Deleted:
            return F::Deleted;
        case GameFolderFate::PlayerFilesStay:
            return F::PlayerFilesStay;
        case GameFolderFate::NotAGameFolder:
            return F::NotAGameFolder;
        case GameFolderFate::Failed:
            return F::Failed;
        case GameFolderFate::AtTheEnd:
            return F::AtTheEnd;
    }
    return F::Failed;
}

}  // namespace

void register_installation(const LauncherConfig& config) {
#ifdef _WIN32
    if (!config.executable) return;
    std::uint64_t size = 0;
    // Adds up the sizes noted in the state file rather than walking the folder: records of 300 and
    // 200 bytes give 500, whatever is on disk now.
    for (const auto& [path, record] : load_state(config.game_dir).files) size += record.size;
    std::error_code ec;
    const auto exe_size = fs::file_size(*config.executable, ec);
    // On error file_size returns the largest unsigned value, and adding that would wrap the total
    // down by one, so the error is tested first.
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

bool offers_uninstall(const LauncherConfig& config) {
    return config.executable && is_installed_copy(*config.executable, config.game_dir);
}

UninstallSummary uninstall_launcher(const UninstallContext& context, bool with_game_folder,
                                    std::stop_token stop) {
    UninstallSummary summary;
    std::error_code ec;
    const fs::path game_dir = fs::absolute(context.game_dir, ec).lexically_normal();
    if (ec) {
        line(platform::path_text(context.game_dir) + ": " + ec.message());
        summary.whole = false;
        return summary;
    }
    // A launcher run from elsewhere (a build's own output with
    // LAUNCHER_GAME_DIR) is not the game folder's: its file stays.
    const std::optional<fs::path> own_file =
        context.executable && is_installed_copy(*context.executable, game_dir) ? context.executable
                                                                               : std::nullopt;
    if (context.executable) {
        auto removed = remove_shortcuts(shortcut_name(kProductName), *context.executable,
                                        context.shortcut_folders(), context.icon);
        if (!removed) {
            line("shortcuts: " + removed.error().display_text());
            summary.whole = false;
        } else {
            for (const auto& kept : removed->kept)
                line("left " + platform::path_text(kept) + ": it starts another launcher");
        }
    }
    if (auto failed = platform::remove_uninstall_entry(kProductName, game_dir)) {
        line("the entry in the list of programs: " + failed.message());
        summary.whole = false;
    }
    const auto folder = [&](const fs::path& launcher_name) {
        if (!with_game_folder) return;
        summary.folder = delete_folder(game_dir, launcher_name, stop);
        if (!went_as_asked(summary.folder)) summary.whole = false;
    };
#ifdef _WIN32
    // This program's own file cannot go while it runs: a copy outside the
    // game folder deletes it, and the game folder, once this one has ended.
    // It is made only when everything before went, so that the window can
    // still say what stayed. A launcher from elsewhere deletes the game
    // folder itself.
    if (!own_file) {
        folder({});
        return summary;
    }
    if (with_game_folder && !deletable(game_dir)) {
        summary.folder = GameFolderFate::NotAGameFolder;
        summary.whole = false;
    }
    if (!summary.whole) return summary;
    FinishingCopy copy{fs::absolute(*own_file, ec), {}};
    copy.args = {fs::path("--finish-uninstall").native(), copy.executable.native()};
    if (with_game_folder) {
        copy.args.push_back(fs::path("--delete-folder").native());
        copy.args.push_back(game_dir.native());
        summary.folder = GameFolderFate::AtTheEnd;
    }
    summary.finishing = std::move(copy);
    return summary;
#else
    if (own_file) {
        if (auto removed = remove_launcher_file(*own_file, stop); !removed) {
            line(removed.error().display_text());
            summary.whole = false;
        }
    }
    folder(own_file ? own_file->filename() : fs::path());
    return summary;
#endif
}

bool start_finishing_copy(const FinishingCopy& copy) {
#ifdef _WIN32
    std::error_code ec;
    auto process = platform::Process::start_temporary_copy(copy.executable, copy.args, ec);
    if (!process) {
        line("could not start the removal of " + platform::path_text(copy.executable) + ": " +
             ec.message());
        return false;
    }
    std::move(*process).detach();
    return true;
#else
    // A POSIX launcher deletes its own file; uninstall_launcher makes no copy.
    line("no copy finishes an uninstall here: " + platform::path_text(copy.executable));
    return false;
#endif
}

int finish_uninstall(const LaunchArguments& args) {
    const fs::path executable(args.finish_uninstall.value_or(platform::OsString()));
    const fs::path folder(args.delete_folder.value_or(platform::OsString()));
    // The launcher passes both as absolute paths; this copy runs elsewhere.
    if (!executable.is_absolute() || (args.delete_folder && !folder.is_absolute())) {
        line("--finish-uninstall and --delete-folder take absolute paths");
        return 2;
    }
    // Waits (as for a file another program holds) until the launcher has ended.
    if (auto removed = remove_launcher_file(executable); !removed) {
        line(removed.error().display_text());
        return 1;  // the game folder stays beside a launcher that still runs
    }
    if (args.delete_folder && !went_as_asked(delete_folder(folder, executable.filename(), {})))
        return 1;
    return 0;
}

void show_uninstall_summary(ui::UninstallRegion& region, const UninstallSummary& summary) {
    region.setFolderFate(window_fate(summary.folder));
    region.setRemovedAtTheEnd(summary.finishing.has_value());
    region.setUninstallState(summary.whole ? LauncherWindow::UninstallState::Done
                                           : LauncherWindow::UninstallState::Failed);
}

void offer_uninstall(ui::UninstallRegion& region, Runtime& runtime, UninstallContext context) {
    if (context.icon.png.empty()) context.icon = shortcut_icon();
    region.setProgramList(platform::lists_installed_programs());
    region.setOffered(true);
    QObject::connect(&region, &ui::UninstallRegion::uninstall, &region,
                     [&region, &runtime, context = std::move(context)] {
        if (region.uninstallState() != LauncherWindow::UninstallState::Asking) return;
        region.setUninstallState(LauncherWindow::UninstallState::Working);
        const bool with_folder = region.deleteGameFolder();
        // The runtime ends its tasks before the window goes, so notifying it
        // is safe. Once it is over the window says what went and what stayed;
        // the copy that finishes the uninstall starts as the program ends,
        // after the player has read that.
        const bool spawned = runtime.spawn([notify = WindowNotifier(&region), shown = &region,
                                            context, with_folder](std::stop_token stop) {
            auto summary = uninstall_launcher(context, with_folder, stop);
            notify.post([shown, summary = std::move(summary)] {
                show_uninstall_summary(*shown, summary);
                if (auto copy = summary.finishing)
                    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                     [copy = *copy] { start_finishing_copy(copy); });
            });
        });
        if (!spawned) region.setUninstallState(LauncherWindow::UninstallState::Failed);
    });
}

}  // namespace dunmarr::app
