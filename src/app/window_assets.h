// The window's compiled-in fonts and icon, made known to the toolkit before
// the window is built, and the window itself.
#pragma once

class QQmlApplicationEngine;
class QQuickWindow;

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

// Registers Inter and Cinzel, makes Inter 14 the default font and the emblem
// the window icon. Needs the QGuiApplication; returns false when a font is missing.
bool load_window_assets();

// Loads the window (Main.qml) into `engine` over `launcher`, which it shows
// and drives; null when the window could not be created.
QQuickWindow* load_window(QQmlApplicationEngine& engine, ui::LauncherWindow& launcher);

}  // namespace dunmarr::app
