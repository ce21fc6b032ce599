/*
 * Drives the install form, from the first suggested folder to the handover to the installed
 * launcher. Offering the form fills in a default path and ties later edits to the same check.
 * Installing reads the path back from the region, copies the files, writes the shortcuts and then
 * either carries on in this process or starts the copy. Failures return early, so the form stays
 * offered.
 */
#include "app/install_panel.h"

#include <QFile>
#include <QImageReader>
#include <cstdio>
#include <string>

#include "core/base/constants.h"
#include "core/text/diagnostic.h"
#include "app/display_path.h"
#include "platform/install_location.h"
#include "platform/text.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {
using ui::InstallRegion;
using ui::LauncherWindow;
namespace fs = std::filesystem;

void error_line(const std::string& text) {
    write_diagnostic("", text);
}
}  // namespace

void validate_install_path(InstallRegion& window, const QString& text) {
    window.setInstallPath(text);
    // An empty field counts as fine here, so no error shows while the user clears it to type
    // another path.
    const bool fine = text.isEmpty() || platform::is_absolute_path_text(text.toStdString());
    window.setInstallError(fine ? LauncherWindow::InstallError::None
                                : LauncherWindow::InstallError::NotAbsolute);
}

// Sets the path only; the install error keeps its value.
void show_game_folder(InstallRegion& window, const std::filesystem::path& game_dir) {
    window.setInstallPath(display_path(game_dir));
}

void offer_installation(InstallRegion& install) {
    const QString example =
        display_path(platform::default_install_location(std::string(kProductName)));
    install.setExamplePath(example);
    // The path and its error are in place before the form is offered.
    validate_install_path(install, example);
    install.setOffered(true);
    QObject::connect(&install, &InstallRegion::installPathEdited, &install,
                     [&install](const QString& text) { validate_install_path(install, text); });
}

ShortcutIcon shortcut_icon() {
    const QString resource = QStringLiteral(":/qt/qml/DunMarr/assets/emblem.png");
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray png = file.readAll();
    const QSize size = QImageReader(resource).size();
    // One number describes the icon, so the image must be square: 256x256 gives 256, while 256x128
    // gives an empty icon, as does an unreadable image.
    if (png.isEmpty() || size.width() <= 0 || size.width() != size.height()) return {};
    return {png.toStdString(), static_cast<unsigned>(size.width())};
}

void install_launcher(InstallRegion& install, const InstallContext& context) {
    // Going through UTF-16 keeps non-ASCII folder names intact whatever the system's narrow
    // encoding.
    const fs::path folder(install.installPath().toStdU16String());

    auto target = install_files(folder, context.executable);
    if (!target) {
        error_line("install failed: " + target.error().display_text());
        install.setInstallError(is_permission_error(target.error())
                                   ? LauncherWindow::InstallError::NoPermission
                                   : LauncherWindow::InstallError::InstallFailed);
        return;
    }

    // Done before the two ways out below, so both leave shortcuts behind; a failure here does not
    // stop the installation.
    if (install.createShortcuts()) {
        auto written = create_shortcuts(shortcut_name(kProductName), *target,
                                        context.shortcut_folders(), shortcut_icon());
        if (!written) error_line("could not create shortcuts: " + written.error().display_text());
    }

    // install_files has succeeded, so the executable is known.
    const fs::path& executable = *context.executable;
    // The launcher already runs from the chosen folder, so this process goes on instead of
    // starting a second one.
    if (same_canonical_path(*target, executable)) {
        install.setOffered(false);
        if (context.start_update_run) context.start_update_run();
        return;
    }
    if (auto ec = context.start_copy(*target, executable, folder)) {
        error_line("could not start " + target->string() + ": " + ec.message());
        install.setInstallError(LauncherWindow::InstallError::InstallFailed);
        return;
    }
    // Reached only once the copy has started, so a failed start never closes the launcher.
    if (context.quit) context.quit();
}

}  // namespace dunmarr::app
