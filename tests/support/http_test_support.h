// Helpers shared by the HTTP, fetch and download tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/build_settings.h"
#include "core/http/http_client.h"
#include "core/http/retry.h"
#include "platform/product.h"

namespace dunmarr::test {

// The User-Agent header of every request: the build's prefix and version.
inline std::string expected_user_agent() {
    return std::string(product::kUserAgentPrefix) + "-launcher/" + build::kLauncherVersion;
}

// A client with short time-outs, so failure paths run in about a second.
inline std::unique_ptr<HttpClient> quick_client() {
    HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(2);
    options.stall_timeout = std::chrono::seconds(1);
    auto client = http_client(options);
    EXPECT_TRUE(client.ok());
    return client.ok() ? std::move(*client) : nullptr;
}

// A client whose documents must come at `rate` bytes a second after half a second.
inline std::unique_ptr<HttpClient> document_pace_client(
    std::uint64_t rate, std::shared_ptr<RateLimit> limit = nullptr) {
    HttpClientOptions options;
    // The libcurl floor alone would wait for the trickle.
    options.stall_timeout = std::chrono::seconds(30);
    options.document_pace = {std::chrono::milliseconds(500), rate};
    options.rate_limit = std::move(limit);
    auto client = http_client(options);
    EXPECT_TRUE(client.ok());
    return client.ok() ? std::move(*client) : nullptr;
}

// A retry wait that only records the delays it was asked for.
class RecordedWaits {
  public:
    RetryWait wait() {
        return [this](std::chrono::seconds delay, std::stop_token) {
            std::lock_guard lock(mutex_);
            delays_.push_back(delay.count());
            return true;
        };
    }
    std::vector<long> delays() const {
        std::lock_guard lock(mutex_);
        return delays_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<long> delays_;
};

}  // namespace dunmarr::test
