/*
 * Carries out the window's small requests: opening links, folders and the log, clearing the cache
 * and picking an install folder. The openers run on the calling thread and turn their error code
 * into the window's open-failure through failure_of, so a success also clears an earlier failure.
 * Clearing the cache goes to the runtime instead, and its result comes back through a
 * StatusNotifier.
 */
#include "app/tool_actions.h"

#include <QDir>
#include <QFileDialog>
#include <cstdio>

#include "core/files/cache.h"
#include "core/files/nearest_folder.h"
#include "core/text/diagnostic.h"
#include "app/display_path.h"
#include "app/install_panel.h"
#include "ui/launcher_window.h"
#include "platform/desktop.h"
#include "platform/text.h"
#include "app/update_status.h"

namespace dunmarr::app {

namespace {
using ui::LauncherWindow;

std::filesystem::path path_from_text(const QString& text) {
    // Goes through UTF-16, so names outside the system's narrow character set survive on Windows.
    return std::filesystem::path(text.toStdU16String());
}

// What the window says of an opener's result.
LauncherWindow::OpenFailure failure_of(std::error_code ec) {
    if (!ec) return LauncherWindow::OpenFailure::None;
    return ec == platform::no_opener_error() ? LauncherWindow::OpenFailure::NoOpener
                                             : LauncherWindow::OpenFailure::Failed;
}

// The line of a failure to open `target`, which for a missing opener names it.
LauncherWindow::OpenFailure report(std::error_code ec, const std::string& target) {
    if (ec) write_diagnostic("could not open ", target + ": " + ec.message());
    return failure_of(ec);
}
}  // namespace

void open_link(ui::FeedsRegion& feeds, const QString& url) {
    if (url.isEmpty()) return;
    const std::string address = url.toStdString();
    feeds.setOpenFailure(report(platform::open_url(address), address));
}

void open_game_folder(LauncherWindow& window, const std::filesystem::path& folder) {
    const auto ec = platform::open_folder(folder);
    // A missing opener is left to report() below, whose line does not begin with the file
    // manager's name.
    if (ec && ec != platform::no_opener_error()) {
        // The file manager's own failure, in the line that names it.
        write_diagnostic(std::string(platform::file_manager_name()) + " ",
                         platform::path_text(folder) + ": " + ec.message());
        window.setOpenFailure(failure_of(ec));
        return;
    }
    window.setOpenFailure(report(ec, platform::path_text(folder)));
}

void open_log(LauncherWindow& window, const std::filesystem::path& log_file) {
    window.setOpenFailure(report(platform::open_log_file(log_file), platform::path_text(log_file)));
}

void clear_game_cache(Runtime& runtime, LauncherWindow& window,
                      const std::filesystem::path& game_dir, const std::shared_ptr<bool>& busy) {
    // Tested and set before the task is spawned, so a second click cannot queue another clearing.
    // The task holds a share of the flag, which keeps it alive until the result is delivered.
    if (*busy) return;
    *busy = true;
    // The runtime ends its tasks before the window goes, so notifying it is safe.
    const bool spawned =
        runtime.spawn([notify = StatusNotifier(window.status()), game_dir, busy](std::stop_token) {
            auto result = clear_cache(game_dir);
            if (!result) write_diagnostic("clear cache: ", result.error().display_text());
            notify.cache_cleared(busy, result.ok());
        });
    // The task will not run, so nothing else would release the flag, and every later request would
    // be ignored. The failure is shown directly, without a notifier, as this is already the
    // window's thread.
    if (!spawned) {
        *busy = false;
        show_cache_result(*window.status(), false);
    }
}

std::optional<QString> system_folder_picker(const QString& start_folder) {
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString(), start_folder);
    // Qt returns an empty string when the dialog is cancelled.
    if (chosen.isEmpty()) return std::nullopt;
    // Qt separates folders with forward slashes; on Windows this turns C:/Games into C:\Games.
    return QDir::toNativeSeparators(chosen);
}

void browse_for_folder(ui::InstallRegion& window, const FolderPicker& pick) {
    // The typed path may not exist yet: with /games/new/sub typed and only /games present, the
    // picker opens in /games. When no folder is found it gets an empty string, and a cancelled
    // pick leaves the path field as it was.
    const auto start = nearest_existing_folder(path_from_text(window.installPath()));
    if (auto chosen = pick(start ? display_path(*start) : QString()))
        validate_install_path(window, *chosen);
}

}  // namespace dunmarr::app
