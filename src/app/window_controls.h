// The frameless window's own controls: drag, minimise, close.
#pragma once

class QQuickWindow;

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

void connect_window_controls(ui::LauncherWindow& launcher, QQuickWindow& window);

}  // namespace dunmarr::app
