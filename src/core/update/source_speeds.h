// How fast the sources of a download run send, and which download is far too
// slow beside them.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http/http_client.h"
#include "core/http/rate_limit.h"

namespace dunmarr {

// When a download is far too slow beside the run's other sources. Its speed
// is what it received over the last `window`, once it has run `grace` beyond
// that (a connection's start is slow); the time it rests under the speed
// limit or waits for its download to take what came does not count. It is
// too slow below a `ratio`-th of the best recent speed of one transfer from
// another source still in use, or of the speed limit's share of one
// transfer when that is less. With one source there is nothing to compare
// with: only the client's stall time-out holds, so a slow link is never
// failed for being slow.
struct SlowSourceRule {
    std::chrono::milliseconds grace{std::chrono::seconds(5)};
    std::chrono::milliseconds window{std::chrono::seconds(10)};
    unsigned ratio = 10;
};

// Shared by a download phase and the pace checks of its requests, which may
// end in the client after the phase has gone.
class SourceSpeeds : public std::enable_shared_from_this<SourceSpeeds> {
  public:
    using Clock = std::chrono::steady_clock;

    // `limit`: the run's speed limit (null: none).
    SourceSpeeds(std::size_t sources, const SlowSourceRule& rule, std::shared_ptr<RateLimit> limit);

    // The pace check of one request to the source of that number (as given
    // to the constructor, from 0): it fails the request with "too slow: it
    // sends … where the others send …" by the rule above, and adds the
    // request's speed to its source's.
    PaceCheck watch(std::size_t source);

    // A source that is no longer used is no longer a measure for the others.
    void set_aside(std::size_t source);

  private:
    struct Figure {
        std::optional<double> speed;  // bytes a second of one transfer, lately
        Clock::time_point at{};       // when it was measured
        bool set_aside = false;
    };
    // The speed of one of the source's transfers; under mutex_.
    void report(std::size_t source, double speed, Clock::time_point now);
    // What a transfer from the source is measured against; under mutex_.
    std::optional<double> reference(std::size_t source) const;

    const SlowSourceRule rule_;
    const std::shared_ptr<RateLimit> limit_;
    mutable std::mutex mutex_;
    std::vector<Figure> figures_;  // one a source
    std::size_t running_ = 0;      // watched transfers under way
};

}  // namespace dunmarr
