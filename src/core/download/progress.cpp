/*
 * Turns the counters and file list that download jobs update into Downloading events for the sink.
 * Starting, ending or re-marking a file changes the list under the lock, then forces a report.
 * Each report first records a speed sample, then either stops at the throttle or builds the event
 * under the lock and sends it after release.
 */
#include "core/download/progress.h"

#include <algorithm>

namespace dunmarr {

ProgressTracker::ProgressTracker(ProgressSink sink, std::uint64_t file_total,
                                 std::uint64_t byte_total, std::function<Clock::time_point()> now)
    : sink_(std::move(sink)),
      file_total_(file_total),
      byte_total_(byte_total),
      now_(std::move(now)) {}

void ProgressTracker::begin_file(std::string path, bool repairing) {
    {
        // The inner scope frees the mutex before report() locks it again; std::mutex is not
        // recursive.
        std::lock_guard lock(mutex_);
        active_.push_back({std::move(path), repairing});
    }
    report(true);
}

void ProgressTracker::set_repairing(std::string_view path, bool repairing) {
    {
        std::lock_guard lock(mutex_);
        for (Active& active : active_)
            if (active.path == path) active.repairing = repairing;
    }
    report(true);
}

void ProgressTracker::end_file(std::string_view path) {
    files_done_.fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        std::erase_if(active_, [&](const Active& active) { return active.path == path; });
    }
    report(true);
}

void ProgressTracker::report(bool forced) {
    const Clock::time_point now = now_();
    ProgressEvent::Downloading event;
    {
        std::lock_guard lock(mutex_);
        const Sample sample{now, bytes_transferred_.load()};
        // Measured from the second newest sample, so steady rapid calls still add samples: with
        // samples at 0 and 100 ms, 150 is appended, and 180 then replaces 150.
        if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].time < kSampleSpacing)
            samples_.back() = sample;
        else
            samples_.push_back(sample);
        while (samples_.size() > 2 && now - samples_.front().time > kSpeedWindow)
            samples_.pop_front();
        if (!forced && last_report_ && now - *last_report_ < kThrottle) return;
        last_report_ = now;

        const std::uint64_t total = byte_total_.load();
        // Capped so that total - done below cannot wrap around when the total has shrunk.
        const std::uint64_t done = std::min(bytes_done_.load(), total);
        const std::chrono::duration<double> span = samples_.back().time - samples_.front().time;
        // Over a shorter span, speed stays 0 and eta empty.
        if (span.count() >= 0.5) {
            event.speed =
                static_cast<double>(samples_.back().bytes - samples_.front().bytes) / span.count();
            if (event.speed > 0)
                event.eta = std::chrono::duration<double>(static_cast<double>(total - done) /
                                                          event.speed);
        }
        if (!active_.empty()) {
            event.current_file = active_.front().path;
            event.repairing = active_.front().repairing;
        }
        // With 3 files, the last end_file would otherwise give 4.
        event.file_number = std::min(files_done_.load() + 1, file_total_);
        event.file_total = file_total_;
        event.bytes_done = done;
        event.bytes_total = total;
    }
    if (sink_) sink_(ProgressEvent{std::move(event)});
}

}  // namespace dunmarr
