// The times of signed documents: RFC 3339 read strictly, written in UTC.
#include "core/text/utc_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace dunmarr;

// Offsets are subtracted to reach UTC: 13:30 at +01:30 and 07:00 at -05:00 both give 12:00. A row
// with nullopt must be refused as a whole, so a stray space at either end or a missing offset
// yields no time at all.
TEST(UtcTime, ReadsRfc3339AndNothingElse) {
    using namespace std::chrono;
    // A count of whole seconds, so the .999 row shows that a fraction is dropped, not rounded up.
    const UtcSeconds noon = sys_days(2026y / 12 / 16) + 12h;
    const struct {
        const char* text;
        std::optional<UtcSeconds> time;
    } cases[] = {
        {"2026-12-16T12:00:00Z", noon},
        {"2026-12-16t12:00:00z", noon},
        {"2026-12-16T12:00:00.999Z", noon},
        {"2026-12-16T13:30:00+01:30", noon},
        {"2026-12-16T07:00:00-05:00", noon},
        {"2026-12-16T11:59:60Z", noon},  // a leap second
        {"2028-02-29T00:00:00Z", sys_days(2028y / 2 / 29)},
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-12-16T24:00:00Z", std::nullopt},
        {"2026-12-16T12:00:00", std::nullopt},
        {"2026-12-16 12:00:00Z", std::nullopt},
        {"2026-12-16T12:00:00.Z", std::nullopt},
        {" 2026-12-16T12:00:00Z", std::nullopt},
        {"2026-12-16T12:00:00Z ", std::nullopt},
        {"2026-12-16T12:00:00+1:00", std::nullopt},
        {"26-12-16T12:00:00Z", std::nullopt},
        {"0000-01-01T00:00:00+00:01", std::nullopt},  // the year before 0000 in UTC
        {"9999-12-31T23:59:00-00:01", std::nullopt},  // the year 10000
        {"9999-12-31T23:59:59Z", sys_days(year(9999) / 12 / 31) + 86399s},
        {"", std::nullopt},
    };
    // Streaming the text names the failing row, since all rows share this line.
    for (const auto& c : cases) EXPECT_EQ(parse_utc_time(c.text), c.time) << c.text;
    // The writer puts out the plain form with Z and no fraction.
    EXPECT_EQ(utc_time_text(noon), "2026-12-16T12:00:00Z");
}
