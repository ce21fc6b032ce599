// Preview: one screen of the window filled with sample data, chosen by MOCK.
#pragma once

#include <QString>

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

void run_preview(ui::LauncherWindow& window, const QString& screen);

}  // namespace dunmarr::app
