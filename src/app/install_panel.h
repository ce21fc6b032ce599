// The window side of a first run: the install panel's path field.
#pragma once

#include <QString>

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

// Stores the text in install-path and sets install-error: none for an empty or
// absolute path, not-absolute otherwise.
void validate_install_path(ui::LauncherWindow& window, const QString& text);

}  // namespace dunmarr::app
