// Preview: one screen of the window filled with sample data, chosen by MOCK.
#pragma once

#include <QString>

class QQuickWindow;

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

// Fills `launcher` as the program's units would for the screen, and opens the
// screen's panel in `window` (the window loaded over `launcher`).
void run_preview(ui::LauncherWindow& launcher, QQuickWindow& window, const QString& screen);

}  // namespace dunmarr::app
