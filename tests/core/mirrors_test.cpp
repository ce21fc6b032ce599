// Mirrors: files spread over the base address and the manifest's mirrors; a
// source that fails is set aside for the run and the file comes from another.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "core/files/sha256.h"
#include "core/update/source_speeds.h"
#include "core/update/update_run.h"
#include "support/fake_service.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::FakeService;
using dunmarr::test::Fault;

namespace {

std::string content(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 13);
    return s;
}

const std::vector<std::pair<std::string, std::string>> kFiles = {{"a.bin", content(5000, 'a')},
                                                                 {"b.bin", content(7000, 'b')},
                                                                 {"c.bin", content(9000, 'c')},
                                                                 {"d.bin", content(3000, 'd')}};

class Mirrors : public ::testing::Test {
  protected:
    // The manifest and the files on the base service, the files again on the
    // mirror service (under /m/), the mirror's address given in the manifest.
    void publish(std::vector<std::string> extra_mirrors = {}) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [path, data] : kFiles) {
            Sha256 h;
            h.update(data.data(), data.size());
            list.push_back({{"path", path}, {"size", data.size()}, {"hash", h.finish_hex()}});
            base_.put("/g/files/" + path, data);
            mirror_.put("/m/" + path, data);
        }
        std::vector<std::string> mirrors{mirror_.url("/m/")};
        mirrors.insert(mirrors.end(), extra_mirrors.begin(), extra_mirrors.end());
        base_.put("/g/version.json",
                  nlohmann::json{
                      {"version", "1"}, {"baseUrl", "files"}, {"mirrors", mirrors}, {"files", list}}
                      .dump());
    }

    UpdateResult<UpdateOutcome> run(unsigned parallel = 1, std::stop_token stop = {}) {
        UpdateOptions o =
            test::quick_update_options(base_.url("/g/version.json"), dir_.path() / "game");
        o.parallel_downloads = parallel;
        // A transfer is judged after 0.3 s, over 0.7 s: the launcher's 5 s and 10 s, shortened.
        o.slow_source = {std::chrono::milliseconds(300), std::chrono::milliseconds(700), 10};
        o.note = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            notes_.push_back(line);
        };
        return run_game_update(*test::quick_update_client(), o, [](ProgressEvent) {}, stop);
    }

    std::size_t file_requests(const FakeService& service, const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& [path, data] : kFiles) n += service.requests(prefix + path).size();
        return n;
    }
    void expect_folder_right() const {
        for (const auto& [path, data] : kFiles)
            EXPECT_EQ(read_bytes(dir_ / "game" / path), data) << path;
    }

    FakeService base_, mirror_;
    const TempDir dir_;
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

}  // namespace

TEST_F(Mirrors, HealthySourcesShareTheFiles) {
    publish();
    auto result = run(2);
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    expect_folder_right();
    EXPECT_EQ(file_requests(base_, "/g/files/"), 2u);
    EXPECT_EQ(file_requests(mirror_, "/m/"), 2u);
    EXPECT_TRUE(notes_.empty());
}

// Whichever source misbehaves, the run ends with every file right, the bad
// source is named once, and after the file it failed (its attempts) it is
// asked for nothing more.
TEST_F(Mirrors, AFailingSourceIsSetAsideForTheRun) {
    const struct {
        const char* name;
        bool base_is_bad;
        std::optional<Fault> fault;  // on every request of the bad source; none: wrong bytes
    } cases[] = {
        {"base answers 500", true, Fault::http_status(500)},
        {"mirror answers 502", false, Fault::http_status(502)},
        {"mirror serves a wrong byte", false, std::nullopt},
        {"mirror's answers are short", false, Fault::truncated(2999)},
        {"base closes the connection early", true, Fault::cut_short(100)},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_ / "game");
        notes_.clear();
        base_.clear_faults();
        mirror_.clear_faults();
        publish();
        FakeService& bad = c.base_is_bad ? base_ : mirror_;
        const std::string prefix = c.base_is_bad ? "/g/files/" : "/m/";
        for (const auto& [path, data] : kFiles) {
            if (c.fault)
                bad.fail(prefix + path, std::vector<Fault>(4, *c.fault));
            else
                bad.put(prefix + path, data.substr(0, 10) + "!" + data.substr(11));
        }
        std::vector<std::size_t> before;
        for (const auto& [path, data] : kFiles)
            before.push_back(bad.requests(prefix + path).size());
        auto result = run();
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().display_text();
        expect_folder_right();
        ASSERT_EQ(notes_.size(), 1u) << c.name;
        EXPECT_NE(notes_[0].find("set aside for this run"), std::string::npos) << notes_[0];
        // Asked for one file only: the one it failed, at most three times.
        std::size_t files_asked = 0, requests = 0;
        for (std::size_t i = 0; i < kFiles.size(); ++i) {
            const std::size_t n = bad.requests(prefix + kFiles[i].first).size() - before[i];
            files_asked += n > 0;
            requests += n;
        }
        EXPECT_EQ(files_asked, 1u) << c.name;
        EXPECT_LE(requests, 3u) << c.name;
    }
}

// Partial files left by an earlier run: a mirror that answers the request
// for their rest with the whole file is set aside, and the base sends the rest.
TEST_F(Mirrors, AMirrorThatIgnoresRangesIsSetAside) {
    publish();
    for (const auto& [path, data] : kFiles) {
        dir_.write(fs::path("game") / (path + ".part"), data.substr(0, data.size() / 2));
        mirror_.fail("/m/" + path, std::vector<Fault>(4, Fault::ignore_range()));
    }
    auto result = run();
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    expect_folder_right();
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("does not honour range requests"), std::string::npos) << notes_[0];
    EXPECT_EQ(file_requests(mirror_, "/m/"), 1u);  // one answer, not retried
    EXPECT_EQ(file_requests(base_, "/g/files/"), kFiles.size());
}

TEST_F(Mirrors, TheRunFailsOnlyWhenEverySourceHasFailed) {
    publish({"http://127.0.0.1:1/down/"});  // a mirror nobody listens on
    for (const auto& [path, data] : kFiles) {
        base_.fail("/g/files/" + path, std::vector<Fault>(3, Fault::http_status(500)));
        mirror_.fail("/m/" + path, std::vector<Fault>(3, Fault::http_status(404)));
    }
    auto result = run();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().kind() == UpdateError::Kind::HttpStatus ||
                result.error().kind() == UpdateError::Kind::Http)
        << result.error().display_text();
    EXPECT_EQ(notes_.size(), 3u) << "each source named once";
}

// A mirror nobody listens on, and one that takes the request and then says
// nothing: each is set aside (the silent one once its stall time-outs have
// run out), named once, and every file comes right from the other sources.
TEST_F(Mirrors, ADownOrSilentMirrorIsSetAside) {
    const std::string down = "http://127.0.0.1:1/down/";
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "down");
        fs::remove_all(dir_ / "game");
        notes_.clear();
        if (silent) {
            publish();
            for (const auto& [path, data] : kFiles)
                mirror_.fail("/m/" + path, std::vector<Fault>(4, Fault::stall()));
        } else {
            publish({down});
        }
        auto result = run();
        ASSERT_TRUE(result.ok()) << result.error().display_text();
        expect_folder_right();
        ASSERT_EQ(notes_.size(), 1u);
        EXPECT_NE(notes_[0].find(silent ? mirror_.url("/m/") : down), std::string::npos)
            << notes_[0];
    }
}

// A mirror that trickles (2 bytes a second: never silent, so the stall
// time-out never ends it) is set aside once its transfers have run for the
// grace time and the window, named with the speeds compared, and the run
// finishes from the base address about as soon as the base alone would.
TEST_F(Mirrors, AMirrorFarSlowerThanTheOthersIsSetAside) {
    for (const unsigned parallel : {1u, 4u}) {
        SCOPED_TRACE(parallel);
        fs::remove_all(dir_ / "game");
        notes_.clear();
        mirror_.clear_faults();
        publish();
        for (const auto& [path, data] : kFiles)
            mirror_.fail("/m/" + path, std::vector<Fault>(4, Fault::trickle(2)));
        // Without the rule the run would take over an hour: the stop ends the test instead.
        std::stop_source stop;
        std::jthread guard([&](std::stop_token done) {
            if (platform::sleep_for(std::chrono::seconds(20), done)) stop.request_stop();
        });
        const std::size_t asked_before = file_requests(mirror_, "/m/");
        const auto start = std::chrono::steady_clock::now();
        auto result = run(parallel, stop.get_token());
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(result.ok()) << result.error().display_text();
        expect_folder_right();
        ASSERT_EQ(notes_.size(), 1u);
        EXPECT_NE(notes_[0].find("mirror " + mirror_.url("/m/") +
                                 " set aside for this run: network error: too slow: it sends "),
                  std::string::npos)
            << notes_[0];
        EXPECT_NE(notes_[0].find(" B/s where the others send "), std::string::npos) << notes_[0];
        // Each download that met the mirror lost about a second, not retried
        // there; a busy machine adds some.
        EXPECT_LT(took, std::chrono::seconds(6));
        // Its two files, at most once each (a request sent ahead before it
        // was set aside and let go of counts too).
        EXPECT_LE(file_requests(mirror_, "/m/") - asked_before, 2u);
    }
}

namespace {

using namespace std::chrono_literals;

// Calls a pace check as the client would, every 100 ms of the wall clock up
// to `until`: `rested` of the time rests under the speed limit, and the rest
// receives `rate` bytes a second. Returns its first verdict.
std::optional<std::string> drive(const PaceCheck& check, double rate, double rested,
                                 std::chrono::milliseconds until) {
    for (auto elapsed = 100ms; elapsed <= until; elapsed += 100ms) {
        TransferPace pace;
        pace.elapsed = elapsed;
        pace.rested = std::chrono::duration_cast<TransferPace::Duration>(elapsed * rested);
        const double active = std::chrono::duration<double>(pace.elapsed - pace.rested).count();
        pace.bytes = static_cast<std::uint64_t>(rate * active);
        if (auto verdict = check(pace)) return verdict;
    }
    return std::nullopt;
}

// A transfer of `source` that ended after a second with `bytes`.
void ended(SourceSpeeds& speeds, std::size_t source, std::uint64_t bytes) {
    TransferPace pace;
    pace.bytes = bytes;
    pace.elapsed = 1s;
    pace.ended = true;
    EXPECT_FALSE(speeds.watch(source)(pace));
}

}  // namespace

// The slow-source rule over measures made up for it: judged after a second's
// grace and a two-second window, too slow below a tenth of another source.
TEST(SourceSpeeds, AFarSlowerTransferIsTooSlowAndNoOtherIs) {
    const SlowSourceRule rule{1s, 2s, 10};
    const struct {
        const char* name;
        std::uint64_t other;  // what a transfer of source 0 sent in its second; 0: none
        std::uint64_t limit;  // the speed limit, bytes a second; 0: none
        bool other_set_aside;
        double rate, rested;  // of the transfer of source 1 judged
        std::chrono::milliseconds until;
        bool too_slow;
    } cases[] = {
        {"2 B/s beside 1 MB/s", 1'000'000, 0, false, 2, 0, 10s, true},
        {"a silent transfer beside 1 MB/s", 1'000'000, 0, false, 0, 0, 10s, true},
        {"not judged within grace and window", 1'000'000, 0, false, 2, 0, 2900ms, false},
        {"a seventh of the other", 1'000'000, 0, false, 150'000, 0, 10s, false},
        {"nothing to compare with", 0, 0, false, 2, 0, 10s, false},
        {"the other source set aside", 1'000'000, 0, true, 2, 0, 10s, false},
        // 99 % of its time resting under the limit: 10 kB/s by the wall clock,
        // 1 MB/s when it reads.
        {"resting under the limit", 1'000'000, 2'000'000, false, 1'000'000, 0.99, 10s, false},
        // Under a limit of 100 kB/s the other's 1 MB/s is its backlog read at
        // once: the measure is the limit's share (both under way: 50 kB/s).
        {"a third of the limit's share", 1'000'000, 100'000, false, 30'000, 0, 10s, false},
        {"far below the limit's share", 1'000'000, 100'000, false, 2, 0, 10s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto speeds = std::make_shared<SourceSpeeds>(
            2, rule, c.limit ? std::make_shared<RateLimit>(c.limit) : nullptr);
        if (c.other) ended(*speeds, 0, c.other);
        if (c.other_set_aside) speeds->set_aside(0);
        // A transfer of source 0 under way besides, for the limit's share.
        const PaceCheck running = speeds->watch(0);
        TransferPace started;
        started.elapsed = 1ms;
        EXPECT_FALSE(running(started));
        const auto verdict = drive(speeds->watch(1), c.rate, c.rested, c.until);
        EXPECT_EQ(verdict.has_value(), c.too_slow) << verdict.value_or("");
        if (verdict) {
            EXPECT_TRUE(verdict->starts_with("too slow: it sends ")) << *verdict;
        }
    }
}
