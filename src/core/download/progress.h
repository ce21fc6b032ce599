// Progress of an update run: the events the engine reports, and the tracker
// that counts download bytes and turns them into throttled events.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dunmarr {

struct ProgressEvent {
    struct CheckingForUpdates {
        bool operator==(const CheckingForUpdates&) const = default;
    };
    struct CheckingFiles {
        std::uint64_t done = 0;  // files checked so far
        std::uint64_t total = 0;
        bool operator==(const CheckingFiles&) const = default;
    };
    struct Downloading {
        std::string current_file;  // manifest path; empty when no download is in flight
        bool repairing = false;    // current_file is repaired from its blocks, not downloaded whole
        std::optional<std::chrono::duration<double>> eta;  // time estimate, when known
        std::uint64_t file_number = 0;                     // counted from 1
        std::uint64_t file_total = 0;
        std::uint64_t bytes_done = 0;
        std::uint64_t bytes_total = 0;
        double speed = 0;  // bytes per second, 0 when unknown
        bool operator==(const Downloading&) const = default;
    };
    // The update service answered "busy": the run asks again in `left`
    // (counting down, whole seconds); 0 when it asks again now.
    struct Busy {
        std::chrono::seconds left{0};
        bool operator==(const Busy&) const = default;
    };
    using Detail = std::variant<CheckingForUpdates, CheckingFiles, Downloading, Busy>;

    Detail detail;
    bool operator==(const ProgressEvent&) const = default;
};

using ProgressSink = std::function<void(ProgressEvent)>;

// Lets progress through at most once per interval, so that whoever shows it
// receives at most about ten events a second however fast the work goes. The
// first call is always due.
class ProgressThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{100};

    // `now` is the monotonic clock; tests pass their own.
    explicit ProgressThrottle(std::function<Clock::time_point()> now = &Clock::now)
        : now_(std::move(now)) {}

    // True when an event may go out now; it then counts as sent.
    bool due() {
        const Clock::time_point now = now_();
        if (last_ && now - *last_ < kInterval) return false;
        last_ = now;
        return true;
    }

  private:
    std::function<Clock::time_point()> now_;
    std::optional<Clock::time_point> last_;
};

// Shared by the download jobs of one run (and by the self-update). Counters
// are atomics; the active files, speed samples and last report time share one
// lock, held only while an event is prepared. The sink runs outside the lock.
// Speed samples closer together than kSampleSpacing replace the newest one, so
// the samples kept stay few however often reports come.
class ProgressTracker {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSpeedWindow{5};
    static constexpr std::chrono::milliseconds kThrottle = ProgressThrottle::kInterval;
    static constexpr std::chrono::milliseconds kSampleSpacing{100};

    // `now` is the monotonic clock; tests pass their own.
    ProgressTracker(ProgressSink sink, std::uint64_t file_total, std::uint64_t byte_total,
                    std::function<Clock::time_point()> now = &Clock::now);

    // A file's download (or repair) begins / has ended; each reports at once.
    void begin_file(std::string path, bool repairing = false);
    void end_file(std::string_view path);
    // A repair turned into a whole download, or the other way round.
    void set_repairing(std::string_view path, bool repairing);

    // Sends a Downloading event; unless forced, at most one per kThrottle.
    void report(bool forced = false);

    // Bytes counted toward completion; they go down again when a download
    // attempt fails and is retried.
    void add_done(std::uint64_t bytes) noexcept { bytes_done_.fetch_add(bytes); }
    void remove_done(std::uint64_t bytes) noexcept { bytes_done_.fetch_sub(bytes); }
    // Bytes received from the network; never reduced (the speed comes from them).
    void add_transferred(std::uint64_t bytes) noexcept { bytes_transferred_.fetch_add(bytes); }
    // Of the bytes transferred, those that came from other players (peers).
    void add_from_peers(std::uint64_t bytes) noexcept { bytes_from_peers_.fetch_add(bytes); }
    // Bytes of the total that a repair keeps from the disk instead of fetching
    // them, and given back when it falls back to a whole download.
    void reduce_total(std::uint64_t bytes) noexcept { byte_total_.fetch_sub(bytes); }
    void increase_total(std::uint64_t bytes) noexcept { byte_total_.fetch_add(bytes); }

    std::uint64_t file_total() const noexcept { return file_total_; }
    std::uint64_t byte_total() const noexcept { return byte_total_.load(); }
    std::uint64_t files_done() const noexcept { return files_done_.load(); }
    std::uint64_t bytes_done() const noexcept { return bytes_done_.load(); }
    std::uint64_t bytes_transferred() const noexcept { return bytes_transferred_.load(); }
    std::uint64_t bytes_from_peers() const noexcept { return bytes_from_peers_.load(); }

  private:
    struct Sample {
        Clock::time_point time;
        std::uint64_t bytes;
    };

    const ProgressSink sink_;
    const std::uint64_t file_total_;
    std::atomic<std::uint64_t> byte_total_;
    const std::function<Clock::time_point()> now_;
    std::atomic<std::uint64_t> files_done_{0};
    std::atomic<std::uint64_t> bytes_done_{0};
    std::atomic<std::uint64_t> bytes_transferred_{0};
    std::atomic<std::uint64_t> bytes_from_peers_{0};

    std::mutex mutex_;
    struct Active {
        std::string path;
        bool repairing;
    };
    std::vector<Active> active_;
    std::deque<Sample> samples_;
    std::optional<Clock::time_point> last_report_;
};

// The progress that one attempt at a file books on a tracker: the bytes done
// it adds and the bytes of the total it takes off (those a repair keeps from
// the disk). Unless kept, they are given back when the scope ends, so that an
// attempt that fails leaves the tracker's figures as it found them. The two
// counts may be booked from two threads, one each; keep and roll_back come
// once both are done.
class ProgressScope {
  public:
    explicit ProgressScope(ProgressTracker& tracker) noexcept : tracker_(tracker) {}
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    ~ProgressScope() { roll_back(); }

    void add_done(std::uint64_t bytes) noexcept {
        tracker_.add_done(bytes);
        done_ += bytes;
    }
    void reduce_total(std::uint64_t bytes) noexcept {
        tracker_.reduce_total(bytes);
        kept_ += bytes;
    }
    // Gives back some of what reduce_total took, which is to be fetched after all.
    void restore_total(std::uint64_t bytes) noexcept {
        bytes = std::min(bytes, kept_);
        tracker_.increase_total(bytes);
        kept_ -= bytes;
    }
    // What was booked so far stays on the tracker.
    void keep() noexcept { done_ = kept_ = 0; }
    // Gives back what was booked so far, at once.
    void roll_back() noexcept {
        tracker_.increase_total(kept_);
        tracker_.remove_done(done_);
        keep();
    }

    ProgressTracker& tracker() const noexcept { return tracker_; }

  private:
    ProgressTracker& tracker_;
    std::uint64_t done_ = 0;  // added to the tracker's bytes done
    std::uint64_t kept_ = 0;  // taken off the tracker's total
};

}  // namespace dunmarr
