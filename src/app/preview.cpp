#include "app/preview.h"

#include <QQuickWindow>
#include <chrono>
#include <filesystem>

#include "app/feed_tasks.h"
#include "app/install_panel.h"
#include "app/uninstall.h"
#include "app/update_status.h"
#include "app/window_assets.h"
#include "ui/launcher_window.h"
#include "platform/uninstall_entry.h"

namespace dunmarr::app {

namespace {
const std::filesystem::path kSampleGameDir = "/home/ada/Games/Velmora";
const std::filesystem::path kSampleProtectedDir = "C:\\Program Files\\Velmora";
constexpr double kSampleProgress = 0.48;
constexpr const char* kSampleFailure = "the preview's sample failure";

// A download under way: "148.2 MB / 311.0 MB", 4.2 MB/s, about 40 s left.
ProgressEvent sample_download(bool repairing) {
    return {ProgressEvent::Downloading{.current_file = "Data/plPL/patch-plPL-4.MPQ",
                                       .repairing = repairing,
                                       .eta = std::chrono::seconds(40),
                                       .file_number = 2,
                                       .file_total = 3,
                                       .bytes_done = 155'399'783,
                                       .bytes_total = 326'107'136,
                                       .speed = 4'404'020}};
}

// A run that ends in `error`, as the status line shows it (without the
// failure's line, which a preview would write to the log).
void show_failed_run(ui::StatusRegion& status, const UpdateError& error,
                     const std::string& offline_version = {}) {
    show_run_started(status);
    show_failure(status, error, offline_version);
}
}  // namespace

void run_preview(ui::LauncherWindow& w, QQuickWindow& window, const QString& screen) {
    using ui::LauncherWindow;
    using Check = UpdateError::Untrusted::Check;
    ui::StatusRegion& status = *w.status();
    show_game_folder(*w.install(), kSampleGameDir);
    // The samples whatever the build's own names are.
    w.setCacheFolderLabel(QStringLiteral("Cache/"));
    w.setGameExeName(QStringLiteral("Wow.exe"));
    show_result(status, UpdateOutcome{});

    if (screen == u"ready") {
    } else if (screen == u"feeds") {
        // The ready screen with the feeds as a service sends them (the Windows
        // test serves the same).
        show_online_count(*w.feeds(), 137);
        show_news(*w.feeds(), {{"Winter festival", "12/14/2026", "Snow has fallen."}});
    } else if (screen == u"next-patch") {
        // Updated, and the coming release fetched ahead: 10 January 2027 at
        // 18:00 UTC, shown in the player's time zone.
        show_result(status, UpdateOutcome{.version = "3.3.5a-12", .files_downloaded = 2});
        show_next_release(status, {.version = "3.3.5a-13",
                                   .activates_at = UtcSeconds(std::chrono::seconds(1799604000))});
    } else if (screen == u"error") {
        show_failed_run(status, UpdateError::Http{kSampleFailure});
    } else if (screen == u"not-signed") {
        show_failed_run(status,
                        UpdateError::Untrusted{Check::Signature, "version.json", kSampleFailure});
    } else if (screen == u"rollback") {
        show_failed_run(status,
                        UpdateError::Untrusted{Check::Rollback, "version.json", kSampleFailure});
    } else if (screen == u"expired") {
        show_failed_run(status,
                        UpdateError::Untrusted{Check::Expired, "version.json", kSampleFailure});
    } else if (screen == u"server-error") {
        show_failed_run(status,
                        UpdateError::HttpStatus{"https://example.invalid/version.json", 503});
    } else if (screen == u"offline") {
        // The service cannot be reached; the folder holds its release whole.
        show_failed_run(status, UpdateError::Http{kSampleFailure}, "3.3.5a-7");
    } else if (screen == u"file-in-use") {
        // Only Windows tells a file another program holds from any other
        // failure to write it, so the failure is set as show_result sets it there.
        show_run_started(status);
        status.setHeldFile(QStringLiteral("common.MPQ"));
        status.setUpdateFailure(LauncherWindow::UpdateFailure::FileInUse);
        status.setPhase(LauncherWindow::Phase::Failed);
    } else if (screen == u"tools") {
        // Set at start-up by the launcher from its configuration, as here.
        w.setLogAvailable(true);
        w.setSettingsAvailable(true);
        open_panel(window, LauncherWindow::Panel::Tools);
    } else if (screen == u"no-opener") {
        // What Open game folder sets on a system without xdg-open, which a
        // preview does not try to start.
        w.setLogAvailable(true);
        w.setSettingsAvailable(true);
        w.setOpenFailure(LauncherWindow::OpenFailure::NoOpener);
        open_panel(window, LauncherWindow::Panel::Tools);
    } else if (screen == u"settings") {
        w.setLogAvailable(true);
        w.setSettingsAvailable(true);
        w.setUninstallAvailable(true);
        // PlayerSettings shows a game folder's own settings file, which a
        // preview has none of.
        w.settings()->setDownloadLimit(5.0);
        w.settings()->setParallelDownloads(4);
        open_panel(window, LauncherWindow::Panel::Settings);
    } else if (screen == u"about") {
        open_panel(window, LauncherWindow::Panel::About);
    } else if (screen == u"licenses") {
        open_panel(window, LauncherWindow::Panel::Licenses);
    } else if (screen == u"clear-cache") {
        open_panel(window, LauncherWindow::Panel::ClearCache);
    } else if (screen == u"paused") {
        show_progress(status, sample_download(false));
        show_result(status, UpdateError::Paused{});
        // The bar of the sample, which no pair of sizes that shows as these two gives.
        status.setProgress(kSampleProgress);
    } else if (screen == u"wine-setup") {
        show_preparing_wine(status);
    } else if (screen == u"busy") {
        // A download under way when the update service answered "busy".
        show_progress(status, sample_download(false));
        show_progress(status, {ProgressEvent::Busy{std::chrono::seconds(40)}});
        status.setProgress(kSampleProgress);
    } else if (screen == u"no-wine") {
        show_launch_failed(status, LaunchError::Kind::WineMissing);
    } else if (screen == u"uninstall" || screen == u"uninstall-failed" ||
               screen == u"uninstalled") {
        // offer_uninstall would also connect Uninstall to the real removal,
        // which a preview must never start.
        ui::UninstallRegion& uninstall = *w.uninstall();
        uninstall.setProgramList(platform::lists_installed_programs());
        uninstall.setOffered(true);
        if (screen != u"uninstall") {
            uninstall.setDeleteGameFolder(true);  // the player's tick
            w.setLogAvailable(true);
        }
        // What an uninstall of the game folder ends with: a deletion that
        // failed part-way, or one that left the player's own files.
        if (screen == u"uninstall-failed")
            show_uninstall_summary(uninstall, {.whole = false, .folder = GameFolderFate::Failed});
        if (screen == u"uninstalled")
            show_uninstall_summary(uninstall, {.folder = GameFolderFate::PlayerFilesStay});
    } else if (screen == u"install" || screen == u"install-error") {
        show_run_started(status);
        offer_installation(*w.install());
        if (screen == u"install-error") {
            show_game_folder(*w.install(), kSampleProtectedDir);
            // What install_launcher sets when the folder cannot be written,
            // which a preview does not try.
            w.install()->setInstallError(LauncherWindow::InstallError::NoPermission);
        } else {
            show_game_folder(*w.install(), kSampleGameDir);
        }
    } else {
        show_progress(status, sample_download(screen == u"repairing"));
        // The bar of the sample, which no pair of sizes that shows as these two gives.
        status.setProgress(kSampleProgress);
    }
}

}  // namespace dunmarr::app
