/*
 * Keeps one transfer's account of bytes and time and turns it into two decisions: whether a block
 * must rest under the shared speed limit, and whether the transfer is too slow to go on. rest()
 * starts a pause, turn_came() ends the wait for a turn, and resumed() then closes the pause's
 * time, which judge() leaves out of a document's active time.
 */
#include "core/http/pacer.h"

#include <type_traits>
#include <utility>

#include "core/text/format.h"

namespace dunmarr {

static_assert(std::is_same_v<Pacer::Clock, RateLimit::Clock>);

namespace {

// The document pace's verdict: a text when the document is behind it.
std::optional<std::string> behind_document_pace(const DocumentPace& rule,
                                                const TransferPace& pace) {
    const auto active = pace.elapsed - pace.rested - pace.waited;
    if (active <= rule.grace) return std::nullopt;
    const double seconds = std::chrono::duration<double>(active).count();
    // With a grace of 20 s and 4096 bytes a second, 30 s of active time owe 10 × 4096 = 40960
    // bytes.
    const double owed = static_cast<double>(rule.bytes_per_second) *
                        std::chrono::duration<double>(active - rule.grace).count();
    if (static_cast<double>(pace.bytes) >= owed) return std::nullopt;
    return "too slow: " + std::to_string(pace.bytes) + " bytes in " +
           std::to_string(static_cast<long long>(seconds)) + " s, a document needs " +
           format_speed(static_cast<double>(rule.bytes_per_second)) + " after its first " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(rule.grace).count()) +
           " s";
}

}  // namespace

bool Pacer::rest(std::size_t bytes) {
    if (!limit_) return false;
    // A block offered again after its rest is no larger than reserved_, so it skips the booking
    // and passes; a larger one books only the difference.
    if (bytes > reserved_) {
        const auto when = limit_->reserve(bytes - reserved_);
        reserved_ = bytes;
        if (when) {
            resting_until_ = *when;
            if (!resting_since_) resting_since_ = Clock::now();
            return true;
        }
    }
    // The block goes through, so its booking is used up and the next block starts from zero.
    reserved_ = 0;
    return false;
}

bool Pacer::turn_came(bool limit_changed, Clock::time_point now) {
    const bool due = resting_until_ && (limit_changed || *resting_until_ <= now);
    // Only the turn is cleared: reserved_ stays for the block's next offer, and resting_since_
    // runs on until resumed().
    if (due) resting_until_.reset();
    return due;
}

void Pacer::resumed(Clock::time_point now) {
    if (resting_since_) rested_ += now - *std::exchange(resting_since_, std::nullopt);
    if (waiting_since_) waited_ += now - *std::exchange(waiting_since_, std::nullopt);
}

std::optional<std::string> Pacer::judge(Clock::time_point now, bool ended) const noexcept {
    TransferPace p;
    p.bytes = received_;
    p.elapsed = now - began_;
    // A pause still under way counts up to now, without being closed.
    p.rested = rested_ + (resting_since_ ? now - *resting_since_ : Clock::duration{});
    p.waited = waited_ + (waiting_since_ ? now - *waiting_since_ : Clock::duration{});
    p.ended = ended;
    try {
        if (document_ && !ended) {
            if (auto verdict = behind_document_pace(*document_, p)) return verdict;
        }
        if (pace_ && *pace_) return (*pace_)(p);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace dunmarr
