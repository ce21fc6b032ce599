// Steps of the start-up shared by the program and the window renderer.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "core/launcher_config.h"

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

// The configuration from the environment: LAUNCHER_GAME_DIR, LAUNCHER_MANIFEST_URL,
// LAUNCHER_SERVICE_URL, the running executable's folder, http_proxy and HTTP_PROXY;
// and the keys the program trusts (never the environment's).
LauncherConfig read_launcher_config(std::span<const std::string_view> trusted_keys);

// Version, game executable, cache label, game folder, licences, vote sites, community link.
void set_constant_data(ui::LauncherWindow& window, const std::filesystem::path& game_dir);

}  // namespace dunmarr::app
