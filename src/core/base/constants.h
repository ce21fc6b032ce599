// Built-in constants of the launcher.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/base/build_settings.h"
#include "platform/product.h"

namespace dunmarr {

inline constexpr std::string_view kLauncherVersion{build::kLauncherVersion,
                                                   sizeof build::kLauncherVersion - 1};
inline constexpr std::string_view kProductName = product::kName;
inline constexpr std::string_view kGameExeName = "Wow.exe";
inline constexpr std::array<std::string_view, 1> kCacheFolders = {"Cache"};
// What the game writes for itself beside its published files and never needs
// again: its cache, logs and crash reports. Deleting a game folder takes these
// too; its settings (WTF), the screenshots and the add-ons the player
// installed (Interface) are the player's and stay.
inline constexpr std::array<std::string_view, 3> kGameDisposableEntries = {"Cache", "Logs",
                                                                           "Errors"};

// The launcher's own files in a game folder. A file being replaced is written
// to its name followed by kTempSuffix first, a download to its name followed
// by kPartSuffix; both are renamed into place once complete.
inline constexpr std::string_view kStateFileName = ".launcher-state.json";
// Local settings beside the game (not part of the manifest).
inline constexpr std::string_view kLocalConfigFileName = "launcher.local.json";
// The staging file that a new launcher executable is downloaded to.
inline constexpr std::string_view kLauncherUpdateFile = ".launcher-update";
// The launcher's log in the player's own data folder, and its predecessor ("<name>.1").
inline constexpr std::string_view kLogFileName = "launcher.log";
// The file written and deleted again to learn whether a folder takes files.
inline constexpr std::string_view kWriteTestFile = ".launcher-write-test";
// The files of the coming release fetched ahead of its day, each named by its
// SHA-256, until the live manifest names them.
inline constexpr std::string_view kNextStoreFolder = ".launcher-next";
// The coming release's announcement, beside the live manifest.
inline constexpr std::string_view kNextManifestName = "version.next.json";
inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::string_view kTempSuffix = ".tmp";

// Block maps are published in this folder beside the manifest, each named by
// its SHA-256; files larger than a block get one by default.
inline constexpr std::string_view kBlockMapFolder = "blocks";
inline constexpr std::uint64_t kDefaultBlockSize = 1024 * 1024;

// The files' BitTorrent metadata is published in this folder beside the
// manifest, each document named by its SHA-256 and ".torrent".
inline constexpr std::string_view kTorrentFolder = "torrents";
inline constexpr std::string_view kTorrentSuffix = ".torrent";

}  // namespace dunmarr
