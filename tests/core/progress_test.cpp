#include "core/download/progress.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <thread>

#include "core/text/format.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace dunmarr;
using namespace std::chrono_literals;

namespace {

TEST(Format, Sizes) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},  // below 1024 KB before rounding
        {1048576, "1.0 MB"},
        {155400000, "148.2 MB"},
        {1073741824, "1.0 GB"},
        {1ull << 40, "1.0 TB"},
        {1ull << 50, "1024.0 TB"},
        {~0ull, "16777216.0 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// The window's toolkit adopts the user's locale for the C library; a French or
// Polish one writes a decimal comma. Sizes keep their point.
TEST(Format, SizesIgnoreTheCLocale) {
    TempDir dir;
    write_bytes(dir / "comma.src",
                "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\n"
                "END LC_NUMERIC\n");
    const std::string make = "localedef -c -f UTF-8 -i '" + (dir / "comma.src").string() + "' '" +
                             (dir / "comma").string() + "' >/dev/null 2>&1";
    // localedef warns about the categories left out, and says so in its status.
    (void)std::system(make.c_str());
    if (!std::filesystem::exists(dir / "comma" / "LC_NUMERIC"))
        GTEST_SKIP() << "localedef cannot build a locale here";
    ScopedEnv path("LOCPATH", dir.path().string());
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "comma")) GTEST_SKIP() << "the built locale does not load";
    const std::string sizes[] = {format_size(1536), format_speed(4.2 * 1024 * 1024)};
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(sizes[0], "1.5 KB");
    EXPECT_EQ(sizes[1], "4.2 MB/s");
}

TEST(Format, Speeds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 B/s"},
        {-5, "0 B/s"},
        {999.9, "999 B/s"},
        {4.2 * 1024 * 1024, "4.2 MB/s"},
        {1e30, "16777216.0 TB/s"},
    };
    for (const auto& [speed, text] : cases) EXPECT_EQ(format_speed(speed), text) << speed;
}

TEST(Format, TimeEstimates) {
    const std::pair<double, const char*> cases[] = {
        {-3, "~5 s"},         {0, "~5 s"},          {0.2, "~5 s"},         {5, "~5 s"},
        {5.1, "~10 s"},       {10, "~10 s"},        {36, "~40 s"},         {40, "~40 s"},
        {51, "~55 s"},        {55, "~55 s"},        {55.5, "~1 min"},      {56, "~1 min"},
        {59, "~1 min"},       {60, "~1 min"},       {61, "~2 min"},        {3540, "~59 min"},
        {3541, "~1 h 0 min"}, {3600, "~1 h 0 min"}, {5400, "~1 h 30 min"}, {90000, "~25 h 0 min"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(format_eta(std::chrono::duration<double>(seconds)), text) << seconds;
}

// A tracker on a clock the test moves by hand, keeping every event it sends.
class Tracker : public ::testing::Test {
  protected:
    std::chrono::steady_clock::time_point now{};
    std::vector<ProgressEvent::Downloading> events;

    ProgressTracker make(std::uint64_t files, std::uint64_t bytes) {
        return ProgressTracker(
            [this](ProgressEvent e) {
                events.push_back(std::get<ProgressEvent::Downloading>(e.detail));
            },
            files, bytes, [this] { return now; });
    }
};

TEST_F(Tracker, ThrottlesUnforcedReportsTo100Milliseconds) {
    auto tracker = make(1, 1000);
    tracker.report();  // first report always goes out
    now += 50ms;
    tracker.report();  // dropped
    now += 49ms;
    tracker.report();  // 99 ms after the last one: dropped
    now += 1ms;
    tracker.report();         // 100 ms: sent
    tracker.begin_file("a");  // forced
    tracker.end_file("a");    // forced
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(Tracker, NoSpeedBeforeHalfASecondOfSamples) {
    auto tracker = make(1, 1000);
    tracker.report();
    now += 400ms;
    tracker.add_transferred(100);
    tracker.report();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back().speed, 0);
    EXPECT_FALSE(events.back().eta);
}

TEST_F(Tracker, SpeedOverTheLastFiveSecondsAndTimeEstimate) {
    auto tracker = make(2, 10000);
    tracker.report();  // sample (0 s, 0)
    now += 1s;
    tracker.add_transferred(1000);
    tracker.add_done(1000);
    tracker.report();  // (1 s, 1000): 1000 B/s
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events.back().speed, 1000);
    ASSERT_TRUE(events.back().eta);
    EXPECT_DOUBLE_EQ(events.back().eta->count(), 9.0);

    // Much later, a fast second: the old samples fall out of the window, but
    // the newest two always stay.
    now += 10s;
    tracker.add_transferred(8000);
    tracker.add_done(8000);
    tracker.report();
    EXPECT_DOUBLE_EQ(events.back().speed, 8000.0 / 10);
    now += 1s;
    tracker.report();
    EXPECT_DOUBLE_EQ(events.back().speed, 0.0);  // nothing arrived in the last second
    EXPECT_FALSE(events.back().eta);
}

TEST_F(Tracker, FrequentReportsKeepTheSpeedOverTheWindow) {
    // A report every millisecond for a minute at 1000 bytes a millisecond, then
    // a slower second: the speed still spans the last five seconds.
    auto tracker = make(1, 1'000'000'000);
    for (int ms = 0; ms < 60'000; ++ms) {
        tracker.add_transferred(1000);
        tracker.report();
        now += 1ms;
    }
    EXPECT_NEAR(events.back().speed, 1'000'000, 1'000);
    for (int ms = 0; ms < 1000; ++ms) {
        tracker.add_transferred(500);
        tracker.report();
        now += 1ms;
    }
    EXPECT_NEAR(events.back().speed, (4 * 1'000'000 + 500'000) / 5.0, 30'000);
}

TEST_F(Tracker, EventFieldsFollowTheCounters) {
    auto tracker = make(2, 100);
    tracker.begin_file("Data/a.MPQ");
    tracker.begin_file("Data/b.MPQ");
    EXPECT_EQ(events.back().current_file, "Data/a.MPQ");
    EXPECT_EQ(events.back().file_number, 1u);
    EXPECT_EQ(events.back().file_total, 2u);
    EXPECT_EQ(events.back().bytes_total, 100u);

    tracker.add_done(150);  // more than the total: shown capped
    tracker.end_file("Data/a.MPQ");
    EXPECT_EQ(events.back().current_file, "Data/b.MPQ");
    EXPECT_EQ(events.back().file_number, 2u);
    EXPECT_EQ(events.back().bytes_done, 100u);

    tracker.remove_done(150);
    tracker.end_file("Data/b.MPQ");
    EXPECT_EQ(events.back().current_file, "");
    EXPECT_EQ(events.back().file_number, 2u);  // never past the total
    EXPECT_EQ(events.back().bytes_done, 0u);
    EXPECT_EQ(tracker.files_done(), 2u);
}

TEST_F(Tracker, EndFileRemovesEveryEntryOfThatPath) {
    auto tracker = make(3, 0);
    tracker.begin_file("x");
    tracker.begin_file("y");
    tracker.begin_file("x");
    tracker.end_file("x");
    EXPECT_EQ(events.back().current_file, "y");
}

}  // namespace

namespace {

// What an attempt booked stays where it is kept, and is given back where it
// is rolled back or the scope just ends, whichever thread booked which count.
TEST(ProgressScope, GivesBackWhatItBookedUnlessKept) {
    enum class End { Kept, RolledBack, Dropped, KeptThenMore };
    const struct {
        const char* name;
        End end;
        std::uint64_t done;   // the tracker's bytes done afterwards
        std::uint64_t total;  // and its total
    } cases[] = {
        {"kept", End::Kept, 30 + 40, 1000 - 200},
        {"rolled back", End::RolledBack, 30, 1000},
        {"dropped", End::Dropped, 30, 1000},
        {"kept, then more booked and dropped", End::KeptThenMore, 30 + 40, 1000 - 200},
    };
    for (const auto& c : cases) {
        ProgressTracker tracker({}, 1, 1000);
        tracker.add_done(30);  // booked before, by someone else
        {
            ProgressScope scope(tracker);
            scope.add_done(15);
            std::thread worker([&] { scope.reduce_total(200); });
            scope.add_done(25);
            worker.join();
            EXPECT_EQ(tracker.bytes_done(), 30u + 40u) << c.name;
            EXPECT_EQ(tracker.byte_total(), 800u) << c.name;
            if (c.end == End::Kept || c.end == End::KeptThenMore) scope.keep();
            if (c.end == End::RolledBack) scope.roll_back();
            if (c.end == End::KeptThenMore) {
                scope.add_done(7);
                scope.reduce_total(5);
            }
        }
        EXPECT_EQ(tracker.bytes_done(), c.done) << c.name;
        EXPECT_EQ(tracker.byte_total(), c.total) << c.name;
    }
}

}  // namespace
