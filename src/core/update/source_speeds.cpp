#include "core/update/source_speeds.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "core/text/format.h"

namespace dunmarr {

namespace {

double in_seconds(SourceSpeeds::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One request's measures, as its pace check sees them on the client's thread.
struct Track {
    struct Sample {
        SourceSpeeds::Clock::duration active;
        std::uint64_t bytes;
    };
    std::deque<Sample> samples;  // the window's, and one before it
    bool counted = false;        // among the transfers under way
};

}  // namespace

SourceSpeeds::SourceSpeeds(std::size_t sources, const SlowSourceRule& rule,
                           std::shared_ptr<RateLimit> limit)
    : rule_(rule), limit_(std::move(limit)), figures_(sources) {}

void SourceSpeeds::set_aside(std::size_t source) {
    std::lock_guard lock(mutex_);
    if (source < figures_.size()) figures_[source].set_aside = true;
}

void SourceSpeeds::report(std::size_t source, double speed, Clock::time_point now) {
    Figure& f = figures_[source];
    // The best of the latest window stands; an older one gives way to what
    // came since, so that a source that slowed down is measured as it is.
    if (!f.speed || speed >= *f.speed || now - f.at > rule_.window) {
        f.speed = speed;
        f.at = now;
    }
}

std::optional<double> SourceSpeeds::reference(std::size_t source) const {
    std::optional<double> best;
    for (std::size_t i = 0; i < figures_.size(); ++i) {
        const Figure& f = figures_[i];
        if (i == source || f.set_aside || !f.speed) continue;
        best = std::max(best.value_or(0.0), *f.speed);
    }
    // Under the limit a transfer that rests reads its backlog at once when
    // its turn comes, which says nothing of its source: none is asked for
    // more than its share of the limit.
    if (best && limit_) {
        if (const std::uint64_t rate = limit_->get(); rate > 0)
            best = std::min(*best, static_cast<double>(rate) /
                                       static_cast<double>(std::max<std::size_t>(running_, 1)));
    }
    return best;
}

PaceCheck SourceSpeeds::watch(std::size_t source) {
    return [self = shared_from_this(), source, track = std::make_shared<Track>()](
               const TransferPace& pace) -> std::optional<std::string> {
        const SlowSourceRule& rule = self->rule_;
        const auto now = Clock::now();
        const auto active = pace.elapsed - pace.rested - pace.waited;
        std::lock_guard lock(self->mutex_);
        if (pace.ended) {
            if (track->counted) --self->running_;
            // A whole short file tells its source's speed too, a little
            // below the truth (the request's own time is in it).
            if (pace.bytes > 0 && active > Clock::duration::zero())
                self->report(source, static_cast<double>(pace.bytes) / in_seconds(active), now);
            return std::nullopt;
        }
        if (!std::exchange(track->counted, true)) ++self->running_;
        auto& samples = track->samples;
        samples.push_back({active, pace.bytes});
        while (samples.size() > 1 && samples[1].active <= active - rule.window) samples.pop_front();
        const auto span = active - samples.front().active;
        if (active < rule.grace + rule.window || span < rule.window) return std::nullopt;
        const double speed =
            static_cast<double>(pace.bytes - samples.front().bytes) / in_seconds(span);
        self->report(source, speed, now);
        const std::optional<double> others = self->reference(source);
        if (!others || speed * rule.ratio >= *others) return std::nullopt;
        return "too slow: it sends " + format_speed(speed) + " where the others send " +
               format_speed(*others);
    };
}

}  // namespace dunmarr
