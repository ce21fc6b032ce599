#include "install_panel.h"

#include "launcher_window.h"
#include "platform.h"

namespace dunmarr::app {

void validate_install_path(ui::LauncherWindow& window, const QString& text) {
    using ui::LauncherWindow;
    window.setInstallPath(text);
    const bool fine = text.isEmpty() || platform::is_absolute_path_text(text.toStdString());
    window.setInstallError(fine ? LauncherWindow::InstallError::None
                                : LauncherWindow::InstallError::NotAbsolute);
}

}  // namespace dunmarr::app
