// Steps of the start-up shared by the program and the window renderer.
#pragma once

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

// Version, game executable, cache label, game folder, licences, vote sites, community link.
void set_constant_data(ui::LauncherWindow& window);

// A first run: the install panel opens on the default install location and
// the path field is checked on every edit.
void offer_installation(ui::LauncherWindow& window);

}  // namespace dunmarr::app
