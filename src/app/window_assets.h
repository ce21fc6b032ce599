// The window's compiled-in fonts and icon, made known to the toolkit before
// the window is built.
#pragma once

namespace dunmarr::app {

// Registers Inter and Cinzel, makes Inter 14 the default font and the emblem
// the window icon. Needs the QGuiApplication; returns false when a font is missing.
bool load_window_assets();

}  // namespace dunmarr::app
