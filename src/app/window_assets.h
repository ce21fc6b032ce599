// The window's compiled-in fonts and icon, made known to the toolkit before
// the window is built, and the window itself.
#pragma once

#include "ui/launcher_window.h"

class QQmlApplicationEngine;
class QQuickWindow;

namespace dunmarr::app {

// Registers Inter and Cinzel, makes Inter 14 the default font and the emblem
// the window icon. Needs the QGuiApplication; returns false when a font is missing.
bool load_window_assets();

// Loads the window (Main.qml) into `engine` over `launcher`, which it shows
// and drives; null when the window could not be created.
QQuickWindow* load_window(QQmlApplicationEngine& engine, ui::LauncherWindow& launcher);

// The window's open panel, which is its own navigation; the program offers
// the install and the uninstall panel through their regions instead. For the
// preview's screens and the tests, which open a panel as the player would.
ui::LauncherWindow::Panel open_panel(const QQuickWindow& window);
void open_panel(QQuickWindow& window, ui::LauncherWindow::Panel panel);

}  // namespace dunmarr::app
