#include "core/http/busy.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "core/text/utc_time.h"
#include "platform/interruptible_sleep.h"

namespace dunmarr {

namespace {

using namespace std::chrono;

// Differs from one process to the next (and between gates of one process),
// so that launchers refused together draw different waits.
std::uint64_t process_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        const auto ticks =
            static_cast<std::uint64_t>(high_resolution_clock::now().time_since_epoch().count());
        return (std::uint64_t{device()} << 32 ^ device()) ^ ticks;
    }();
    static std::atomic<std::uint64_t> gates{0};
    return seed + 0x9e3779b97f4a7c15ULL * ++gates;
}

}  // namespace

bool is_busy(const UpdateError& error) {
    const auto* status = error.get_if<UpdateError::HttpStatus>();
    return status && (status->status == 503 || status->status == 429);
}

std::optional<seconds> retry_after_wait(std::string_view value, system_clock::time_point now) {
    seconds wait{};
    if (!value.empty() && value.front() >= '0' && value.front() <= '9') {
        std::uint64_t count = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
        if (end != value.data() + value.size()) return std::nullopt;
        // A number too large for its type asks for longer than the longest wait anyway.
        if (ec == std::errc::result_out_of_range)
            count = std::uint64_t(kMaxBusyWait.count());
        else if (ec != std::errc())
            return std::nullopt;
        wait = seconds(std::min<std::uint64_t>(count, std::uint64_t(kMaxBusyWait.count())));
    } else if (const auto date = parse_http_date(value)) {
        const auto left = ceil<seconds>(*date - now);
        wait = left > kMaxBusyWait ? kMaxBusyWait : left;
    } else {
        return std::nullopt;
    }
    return std::clamp(wait, kMinBusyWait, kMaxBusyWait);
}

BusyGate::BusyGate(BusySeams seams, BusyCountdown countdown, std::function<void()> wait_begins)
    : seams_(std::move(seams)),
      countdown_(std::move(countdown)),
      wait_begins_(std::move(wait_begins)),
      random_(seams_.seed ? *seams_.seed : process_seed()) {
    if (!seams_.sleep)
        seams_.sleep = [](milliseconds duration, std::stop_token stop) {
            return platform::sleep_for(duration, stop);
        };
}

milliseconds BusyGate::refused(const UpdateError::HttpStatus& answer) {
    const auto asked = retry_after_wait(answer.retry_after, seams_.utc_now());
    std::lock_guard lock(mutex_);
    milliseconds wait;
    if (asked) {
        // Launchers told the same come back spread over up to half as long again.
        const milliseconds spread = std::min<milliseconds>(*asked / 2, kMaxBusyWait - *asked);
        std::uniform_int_distribution<milliseconds::rep> draw(0, spread.count());
        wait = *asked + milliseconds(draw(random_));
    } else {
        // Full jitter: anywhere below the cap, so that the refused spread out.
        std::uniform_int_distribution<milliseconds::rep> draw(0, cap_.count() - 1);
        wait = milliseconds(draw(random_));
        cap_ = std::min<milliseconds>(cap_ * 2, kMaxBackoffCap);
    }
    open_at_ = std::max(open_at_, seams_.now() + wait);
    after_wait_ = true;
    first_out_ = false;
    answer_.notify_all();
    return wait;
}

void BusyGate::answered() {
    {
        std::lock_guard lock(mutex_);
        cap_ = kFirstBackoffCap;
        after_wait_ = first_out_ = false;
    }
    answer_.notify_all();
}

bool BusyGate::is_open() {
    std::lock_guard lock(mutex_);
    return seams_.now() >= open_at_ && !after_wait_;
}

bool BusyGate::wait(std::stop_token stop) {
    for (;;) {
        seconds tell{-1};
        milliseconds slice{};
        bool begins = false;
        {
            std::unique_lock lock(mutex_);
            const auto left = ceil<milliseconds>(open_at_ - seams_.now());
            if (left <= milliseconds(0)) {
                if (first_out_) {
                    // The first request after the wait is out: this one follows its answer.
                    if (!answer_.wait(lock, stop, [&] { return !first_out_; })) return false;
                    continue;
                }
                if (after_wait_) first_out_ = true;  // this one goes first
                if (told_ > seconds(0)) tell = told_ = seconds(0);
            } else {
                const auto shown = ceil<seconds>(left);
                begins = told_ == seconds(0);
                if (shown != told_) tell = told_ = shown;
                // Until the number shown drops by one, so that a countdown moves.
                slice = left - (shown - seconds(1));
            }
        }
        if (begins && wait_begins_) wait_begins_();
        if (tell >= seconds(0) && countdown_) countdown_(tell);
        if (slice <= milliseconds(0)) return true;
        if (!seams_.sleep(slice, stop)) return false;
    }
}

}  // namespace dunmarr
