// A game folder's own settings, kept in "launcher.local.json" beside the game:
// the player's download speed limit, simultaneous downloads and language. The
// launcher and `dunmarr-cli sync` read the same file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/base/update_error.h"
#include "core/update/parallelism.h"

namespace dunmarr {

// The smallest speed limit, as the command line's --limit-rate takes it.
inline constexpr std::uint64_t kMinRateLimit = 64 * 1024;
inline constexpr std::uint64_t kMaxRateLimit = std::uint64_t{1} << 40;
// A settings file larger than this is not read.
inline constexpr std::uint64_t kMaxLocalSettingsBytes = 64 * 1024;

struct LocalSettings {
    // Bytes a second for all downloads together; 0: no limit. Otherwise
    // within [kMinRateLimit, kMaxRateLimit].
    std::uint64_t rate_limit = 0;
    unsigned parallel_downloads = 1;  // 1 to kMaxParallelDownloads
    // A language code ("en", "fr", "pl"), or empty for the system's. A code
    // this launcher has no texts for counts as the system's, and is kept.
    std::string language;
    // Members this launcher does not know (a newer one's), written back as
    // they were read.
    nlohmann::json others = nlohmann::json::object();

    bool operator==(const LocalSettings&) const = default;
};

// Reads the document: one JSON object whose members "downloadRateLimit" (a
// whole number), "parallelDownloads" (a whole number) and "language" (text),
// each optional, are checked; others are kept. The error says what is wrong.
Result<LocalSettings, std::string> parse_local_settings(std::string_view text);

// The document for the settings, ending with a line break.
std::string local_settings_json(const LocalSettings& settings);

// What a game folder's settings file gave.
struct LoadedSettings {
    // The file's settings; the defaults when there is no file or it cannot be
    // used, keeping the members this launcher does not know when the file
    // holds a JSON object (a newer launcher's, written back with the next
    // choice).
    LocalSettings settings;
    // Why a file that is there cannot be used (not a regular file, a link,
    // larger than kMaxLocalSettingsBytes, unreadable, invalid); empty when it
    // can. Nothing is waited on and nothing is changed.
    std::string problem;
};
LoadedSettings load_local_settings(const std::filesystem::path& game_dir);

// Replaces the settings file whole (through a temporary file renamed over it,
// never written through a link).
UpdateResult<Ok> save_local_settings(const std::filesystem::path& game_dir,
                                     const LocalSettings& settings);

}  // namespace dunmarr
