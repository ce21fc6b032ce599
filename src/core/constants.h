// Built-in constants of the launcher.
#pragma once

#include <array>
#include <string_view>

#include "core/build_settings.h"

namespace dunmarr {

inline constexpr std::string_view kLauncherVersion = build::kLauncherVersion;
// Prefix of the user agent ("quarn-launcher/0.1.0").
inline constexpr std::string_view kProjectPrefix = "quarn";
inline constexpr std::string_view kProductName = "DunMarr";
inline constexpr std::string_view kGameExeName = "Wow.exe";
inline constexpr std::array<std::string_view, 1> kCacheFolders = {"Cache"};
inline constexpr std::string_view kStateFileName = ".launcher-state.json";
// Local settings beside the game (not part of the manifest).
inline constexpr std::string_view kLocalConfigFileName = "launcher.local.json";

}  // namespace dunmarr
