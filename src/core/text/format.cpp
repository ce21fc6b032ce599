/*
 * Turns byte counts, rates and durations into short display texts. Speeds reuse the size text.
 * Rates and durations are clamped to the unsigned 64-bit range before the cast, because converting
 * an out-of-range double to an integer is undefined; a NaN fails both comparisons and counts as 0.
 */
#include "core/text/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace dunmarr {

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so still larger values stay in TB.
    while (value >= 1024 && unit + 1 < kUnits.size()) {
        value /= 1024;
        ++unit;
    }
    // A point whatever the C locale says (the window's toolkit adopts the user's).
    char text[48];
    // The largest input gives "16777216.0", well within the buffer.
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    return std::string(text, end) + " " + kUnits[unit];
}

std::string format_speed(double bytes_per_second) {
    constexpr double kLimit = 18446744073709551616.0;  // 2^64
    std::uint64_t bytes = 0;
    if (bytes_per_second >= kLimit)
        bytes = std::numeric_limits<std::uint64_t>::max();
    else if (bytes_per_second > 0)
        bytes = static_cast<std::uint64_t>(bytes_per_second);
    return format_size(bytes) + "/s";
}

std::string format_eta(std::chrono::duration<double> duration) {
    const double rounded = std::ceil(duration.count());
    std::uint64_t s = 0;
    if (rounded >= 18446744073709551616.0)
        s = std::numeric_limits<std::uint64_t>::max();
    else if (rounded > 0)
        s = static_cast<std::uint64_t>(rounded);

    // Built by appending: GCC 12 at -O3 reports a false -Wrestrict overlap for
    // a literal prepended to a temporary string ("~" + std::to_string(...)).
    std::string text = "~";
    if (s < 60) {
        // Rounds up to a multiple of 5: 11 s gives q = 3 and "~15 s". From 56 s on, q is 12 and
        // the minutes below take over with "~1 min".
        const std::uint64_t q = (s + 4) / 5;
        if (q < 12) return text.append(std::to_string(q == 0 ? 5 : 5 * q)).append(" s");
    }
    // A started minute counts whole: 61 s is 2 min.
    const std::uint64_t m = s / 60 + (s % 60 != 0);
    if (m < 60) return text.append(std::to_string(m)).append(" min");
    return text.append(std::to_string(m / 60))
        .append(" h ")
        .append(std::to_string(m % 60))
        .append(" min");
}

}  // namespace dunmarr
