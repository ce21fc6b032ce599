/*
 * Converts between UTC times and text: one writer with a fixed layout, one reader for timestamps
 * with a zone and one for HTTP dates. Both readers carry a position through the text with two
 * small helpers, which move it only on success. They check the shape as they go and the calendar
 * afterwards, and a failure at any point gives nullopt.
 */
#include "core/text/utc_time.h"

#include <cstdio>

namespace dunmarr {

namespace {

// Reads `width` decimal digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t width) {
    // The subtraction is unsigned, so `at` must not be past the end; the helpers keep to that by
    // checking before they advance.
    if (text.size() - at < width) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += width;
    return value;
}

// Accepts one character out of `one_of`, a set of alternatives rather than a string to match: "Tt"
// takes either letter.
bool expect(std::string_view text, std::size_t& at, std::string_view one_of) {
    if (at >= text.size() || one_of.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
}

}  // namespace

std::string utc_time_text(UtcSeconds time) {
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the time of day non-negative before 1970: -1 s gives
    // 1969-12-31T23:59:59Z.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<UtcSeconds> parse_utc_time(std::string_view text) {
    using namespace std::chrono;
    std::size_t at = 0;
    const auto y = digits(text, at, 4);
    if (!y || !expect(text, at, "-")) return std::nullopt;
    const auto mo = digits(text, at, 2);
    if (!mo || !expect(text, at, "-")) return std::nullopt;
    const auto d = digits(text, at, 2);
    if (!d || !expect(text, at, "Tt")) return std::nullopt;
    const auto h = digits(text, at, 2);
    if (!h || !expect(text, at, ":")) return std::nullopt;
    const auto mi = digits(text, at, 2);
    if (!mi || !expect(text, at, ":")) return std::nullopt;
    const auto s = digits(text, at, 2);
    if (!s) return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        // A fraction needs at least one digit and is dropped, not rounded: 12:00:00.9 reads as
        // 12:00:00.
        const std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return std::nullopt;
    }
    minutes offset{0};
    // The zone is required: either Z, which leaves the offset at zero, or a sign with hh:mm.
    if (!expect(text, at, "Zz")) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
        const bool east = text[at++] == '+';
        const auto oh = digits(text, at, 2);
        if (!oh || !expect(text, at, ":")) return std::nullopt;
        const auto om = digits(text, at, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours(*oh) + minutes(*om);
        if (!east) offset = -offset;
    }
    if (at != text.size()) return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                              day(static_cast<unsigned>(*d))};
    // The date must be valid before it is converted to days; 30 February stops here. Second 60 is
    // let through for leap seconds and carries over: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    // Local time east of Greenwich is ahead of UTC, so the offset is subtracted: 12:00:00+02:00
    // gives 10:00:00Z.
    const UtcSeconds time = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) - offset;
    // An offset must not carry the time out of the years a text can hold.
    const year_month_day utc{floor<days>(time)};
    // A leap second can do so too: 9999-12-31T23:59:60Z lands in year 10000.
    if (utc.year() < year(0) || utc.year() > year(9999)) return std::nullopt;
    return time;
}

}  // namespace dunmarr

namespace dunmarr {

std::optional<UtcSeconds> parse_http_date(std::string_view text) {
    using namespace std::chrono;
    static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Sun, 06 Nov 1994 08:49:37 GMT": always 29 characters.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text.substr(25) != " GMT")
        return std::nullopt;
    // 7 and 12 lie just past the tables and mean that no name matched; names are compared with
    // exact letter case.
    unsigned weekday_index = 7, month_index = 12;
    for (unsigned i = 0; i < 7; ++i)
        if (text.substr(0, 3) == kDays[i]) weekday_index = i;
    for (unsigned i = 0; i < 12; ++i)
        if (text.substr(8, 3) == kMonths[i]) month_index = i;
    if (weekday_index == 7 || month_index == 12) return std::nullopt;
    // The length and separators are already checked, so the position can jump to the day at 5 and,
    // past the month name, to the year at 12.
    std::size_t at = 5;
    const auto d = digits(text, at, 2);
    at = 12;
    const auto y = digits(text, at, 4);
    if (!d || !y || !expect(text, at, " ")) return std::nullopt;
    const auto h = digits(text, at, 2);
    if (!h || !expect(text, at, ":")) return std::nullopt;
    const auto mi = digits(text, at, 2);
    if (!mi || !expect(text, at, ":")) return std::nullopt;
    // These digits end at position 25, where " GMT" was already matched, so no check for trailing
    // text is needed.
    const auto s = digits(text, at, 2);
    if (!s) return std::nullopt;
    const year_month_day date{year(*y), month(month_index + 1), day(static_cast<unsigned>(*d))};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    // Both the encoding and kDays count from Sunday as 0, so a weekday name that contradicts the
    // date is refused: 6 November 1994 passes only with "Sun".
    if (weekday(sys_days(date)).c_encoding() != weekday_index) return std::nullopt;
    return sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
}

}  // namespace dunmarr
