// Points in time as the published documents write them: RFC 3339 texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dunmarr {

using UtcSeconds = std::chrono::sys_seconds;

// "2026-12-16T05:30:00Z": the time to the second, in UTC.
std::string utc_time_text(UtcSeconds time);

// Reads an RFC 3339 date and time: "YYYY-MM-DDTHH:MM:SS", an optional
// fraction of a second (dropped), then "Z" or an offset "+HH:MM"/"-HH:MM"
// (applied); "T" and "Z" in either case. A real calendar date, hours 0–23,
// minutes 0–59, seconds 0–60 (a leap second reads as the next second's
// start), and in UTC still a year from 0000 to 9999; anything else, white
// space included, is nullopt.
std::optional<UtcSeconds> parse_utc_time(std::string_view text);

// Reads an HTTP date in its preferred form (RFC 9110's IMF-fixdate,
// "Sun, 06 Nov 1994 08:49:37 GMT"): the day's name must match the date;
// anything else, the obsolete forms included, is nullopt.
std::optional<UtcSeconds> parse_http_date(std::string_view text);

}  // namespace dunmarr
