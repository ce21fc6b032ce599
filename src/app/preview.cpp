#include "app/preview.h"

#include <QQuickWindow>

#include "app/feed_tasks.h"
#include "app/window_assets.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {
const QString kSampleGameDir = QStringLiteral("/home/ada/Games/Velmora");
const QString kSampleProtectedDir = QStringLiteral("C:\\Program Files\\Velmora");
const QString kDownloaded = QStringLiteral("148.2 MB");
const QString kTotal = QStringLiteral("311.0 MB");
constexpr double kSampleProgress = 0.48;
}  // namespace

void run_preview(ui::LauncherWindow& w, QQuickWindow& window, const QString& screen) {
    using ui::LauncherWindow;
    w.install()->setInstallPath(kSampleGameDir);
    w.install()->setExamplePath(kSampleGameDir);
    w.setCacheFolderLabel(QStringLiteral("Cache/"));
    w.setGameExeName(QStringLiteral("Wow.exe"));
    w.status()->setPhase(LauncherWindow::Phase::UpToDate);
    w.status()->setProgress(1.0);

    if (screen == u"ready") {
    } else if (screen == u"feeds") {
        // The ready screen with the feeds as a service sends them (the Windows test serves the same).
        show_online_count(*w.feeds(), 137);
        show_news(*w.feeds(), {{"Winter festival", "12/14/2026", "Snow has fallen."}});
    } else if (screen == u"error" || screen == u"not-signed" || screen == u"rollback" ||
               screen == u"expired" || screen == u"file-in-use" || screen == u"server-error") {
        using F = LauncherWindow::UpdateFailure;
        w.status()->setPhase(LauncherWindow::Phase::Failed);
        w.status()->setUpdateFailure(screen == u"not-signed" ? F::NotSigned
                           : screen == u"rollback" ? F::Rollback
                           : screen == u"expired"  ? F::Expired
                           : screen == u"file-in-use" ? F::FileInUse
                           : screen == u"server-error" ? F::ServerError
                                                   : F::Connection);
        w.status()->setHeldFile(QStringLiteral("common.MPQ"));
        w.status()->setProgress(0.0);
    } else if (screen == u"tools") {
        open_panel(window, LauncherWindow::Panel::Tools);
        w.setLogAvailable(true);
        w.setSettingsAvailable(true);
    } else if (screen == u"settings") {
        open_panel(window, LauncherWindow::Panel::Settings);
        w.setLogAvailable(true);
        w.setSettingsAvailable(true);
        w.setUninstallAvailable(true);
        w.settings()->setDownloadLimit(5.0);
        w.settings()->setParallelDownloads(4);
    } else if (screen == u"about") {
        open_panel(window, LauncherWindow::Panel::About);
    } else if (screen == u"licenses") {
        open_panel(window, LauncherWindow::Panel::Licenses);
    } else if (screen == u"clear-cache") {
        open_panel(window, LauncherWindow::Panel::ClearCache);
    } else if (screen == u"paused") {
        w.status()->setPhase(LauncherWindow::Phase::Paused);
        w.status()->setDownloadedSize(kDownloaded);
        w.status()->setTotalSize(kTotal);
        w.status()->setProgress(kSampleProgress);
    } else if (screen == u"no-wine") {
        w.status()->setLaunchError(LauncherWindow::LaunchFailure::WineMissing);
    } else if (screen == u"uninstall" || screen == u"uninstall-failed") {
        w.uninstall()->setOffered(true);
        if (screen == u"uninstall-failed") {
            w.uninstall()->setDeleteGameFolder(true);
            w.uninstall()->setUninstallState(LauncherWindow::UninstallState::Failed);
            w.setLogAvailable(true);
        }
    } else if (screen == u"install" || screen == u"install-error") {
        w.status()->setPhase(LauncherWindow::Phase::Starting);
        w.status()->setProgress(0.0);
        w.install()->setOffered(true);
        if (screen == u"install-error") {
            w.install()->setInstallPath(kSampleProtectedDir);
            w.install()->setInstallError(LauncherWindow::InstallError::NoPermission);
        }
    } else {
        w.status()->setPhase(LauncherWindow::Phase::Downloading);
        w.status()->setFileIndex(2);
        w.status()->setFileCount(3);
        w.status()->setDownloadedSize(kDownloaded);
        w.status()->setTotalSize(kTotal);
        w.status()->setCurrentFile(QStringLiteral("patch-plPL-4.MPQ"));
        w.status()->setRepairing(screen == u"repairing");
        w.status()->setSpeedText(QStringLiteral("4.2 MB/s  ·  ~40 s"));
        w.status()->setProgress(kSampleProgress);
    }
}

}  // namespace dunmarr::app
