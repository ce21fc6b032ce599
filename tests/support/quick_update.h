// Update-run options for engine tests: the manifest's address and the game
// folder, short time-outs, and retries that do not wait.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/manifest/manifest_url.h"
#include "core/update/update_run.h"

namespace dunmarr::test {

inline UpdateOptions quick_update_options(const std::string& manifest_url,
                                          std::filesystem::path game_dir) {
    UpdateOptions options;
    options.manifest_url = *parse_manifest_url(manifest_url);
    options.game_dir = std::move(game_dir);
    options.http.connect_timeout = std::chrono::seconds(2);
    options.http.stall_timeout = std::chrono::seconds(2);
    options.retry_wait = [](std::chrono::seconds, std::stop_token) { return true; };
    return options;
}

}  // namespace dunmarr::test
