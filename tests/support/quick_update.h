// Update-run options for engine tests: the manifest's address and the game
// folder, and retries and busy waits that do not wait; and the runs' client, with short time-outs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core/http/http_client.h"
#include "core/manifest/manifest_url.h"
#include "core/update/update_run.h"
#include "support/busy_clock.h"

namespace dunmarr::test {

inline UpdateOptions quick_update_options(const std::string& manifest_url,
                                          std::filesystem::path game_dir) {
    UpdateOptions options;
    options.manifest_url = *parse_manifest_url(manifest_url);
    options.game_dir = std::move(game_dir);
    options.retry_wait = [](std::chrono::seconds, std::stop_token) { return true; };
    options.busy = BusyClock().seams();  // a busy service's waits pass at once
    return options;
}

// The client of those runs: two seconds to connect, `stall` for a stall,
// and the speed limit given.
inline std::unique_ptr<HttpClient> quick_update_client(
    std::chrono::seconds stall = std::chrono::seconds(2),
    std::shared_ptr<RateLimit> limit = nullptr) {
    HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(2);
    options.stall_timeout = stall;
    options.rate_limit = std::move(limit);
    auto client = http_client(options);
    EXPECT_TRUE(client.ok());
    return client.ok() ? std::move(*client) : nullptr;
}

}  // namespace dunmarr::test
