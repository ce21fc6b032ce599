#include "core/update/update_run.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/files/sha256.h"
#include "core/files/state.h"
#include "core/text/format.h"
#include "core/text/unicode_lower.h"
#include "core/download/download.h"
#include "support/fake_service.h"
#include "support/file_time.h"
#include "support/sha256_hex.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::FakeService;
using dunmarr::test::sha256_hex;

namespace {

// Byte i is seed + 7 * i modulo 256, so 'a' (97) gives 97, 104, 111 and so on. Different seeds
// give different bytes at the same length, and size 0 gives an empty string.
std::string content(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// Records the events of a run, in order.
struct Events {
    // Guards list, so that the sink may be called from more than one thread.
    std::mutex mutex;
    std::vector<ProgressEvent> list;
    // The returned function keeps a pointer to this object, which must outlive the run.
    // Events().sink() written inside the call is enough where the events don't matter: the
    // temporary lives until the full expression, and with it the run, has ended.
    ProgressSink sink() {
        return [this](ProgressEvent e) {
            std::lock_guard lock(mutex);
            list.push_back(std::move(e));
        };
    }
    // Copies out the details of type K in order of arrival and skips the other kinds; the result
    // is empty if there were none.
    template <class K>
    std::vector<K> of() {
        std::lock_guard lock(mutex);
        std::vector<K> out;
        for (auto& e : list)
            if (auto* k = std::get_if<K>(&e.detail)) out.push_back(*k);
        return out;
    }
};

class UpdateRun : public ::testing::Test {
  protected:
    // Publishes files (manifest path → content) under /game/files/; those in
    // `kept` are marked as the player's.
    void publish(const std::vector<std::pair<std::string, std::string>>& files,
                 std::string base_url = "files", std::string version = "v7",
                 const std::set<std::string>& kept = {}) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [path, data] : files) {
            list.push_back({{"path", path}, {"size", data.size()}, {"hash", sha256_hex(data)}});
            if (kept.contains(path)) list.back()["keep"] = true;
            service_.put("/game/files/" + encoded(path), data);
        }
        service_.put(
            "/game/version.json",
            nlohmann::json{{"version", version}, {"baseUrl", base_url}, {"files", list}}.dump());
    }
    static std::string encoded(const std::string& path) {
        std::string out;
        for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
        return out;
    }

    // Each call makes a new PauseSignal, so a pause given to one run can't end the next one. A
    // test that wants to pause keeps the options and notifies their signal.
    UpdateOptions options(bool full_check = false) {
        UpdateOptions o = test::quick_update_options(service_.url("/game/version.json"), dir_ / "game");
        o.pause = std::make_shared<PauseSignal>();
        o.full_check = full_check;
        return o;
    }

    // Counts the requests for the paths of kThreeFiles since the test began, over all its runs.
    // Manifest requests and other files are left out.
    std::size_t file_requests() const {
        std::size_t n = 0;
        for (const char* p :
             {"/game/files/a.bin", "/game/files/Data/b.bin", "/game/files/Data/sub/c%20d.bin"})
            n += service_.requests(p).size();
        return n;
    }

    FakeService service_;
    const TempDir folder_;
    const fs::path dir_ = folder_.path();
    const std::unique_ptr<HttpClient> client_ = test::quick_update_client();
};

// The order matters: tests that fail, stall or pause the first download rely on a.bin coming
// first. The others cover subfolders, a space in a name and an empty file.
const std::vector<std::pair<std::string, std::string>> kThreeFiles = {
    {"a.bin", content(3000, 'a')},
    {"Data/b.bin", content(70000, 'b')},
    {"Data/sub/c d.bin", content(0, 'c')}};

}  // namespace

TEST_F(UpdateRun, FreshFolderIsDownloadedThenAcceptedOnItsRecords) {
    publish(kThreeFiles);
    Events events;
    auto first = run_game_update(*client_, options(), events.sink());
    ASSERT_TRUE(first.ok()) << first.error().display_text();
    EXPECT_EQ(first->version, "v7");
    EXPECT_EQ(first->files_downloaded, 3u);
    EXPECT_EQ(first->bytes_downloaded, 73000u);
    for (const auto& [path, data] : kThreeFiles)
        EXPECT_EQ(read_bytes(game_file_path(dir_ / "game", path)), data) << path;

    const LocalState state = load_state(dir_ / "game");
    EXPECT_EQ(state.manifest_version, "v7");
    EXPECT_EQ(state.files.size(), 3u);

    ASSERT_TRUE(
        std::holds_alternative<ProgressEvent::CheckingForUpdates>(events.list.front().detail));
    auto checks = events.of<ProgressEvent::CheckingFiles>();
    ASSERT_GE(checks.size(), 2u);  // the first, at most ten a second, and a final n of n
    EXPECT_EQ(checks.front(), (ProgressEvent::CheckingFiles{0, 3}));
    EXPECT_EQ(checks.back(), (ProgressEvent::CheckingFiles{3, 3}));
    auto downloads = events.of<ProgressEvent::Downloading>();
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.back().file_total, 3u);
    EXPECT_EQ(downloads.back().bytes_done, 73000u);

    // Second run: nothing to download, only the manifest is requested.
    const std::size_t before = file_requests();
    Events again;
    auto second = run_game_update(*client_, options(), again.sink());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->files_downloaded, 0u);
    EXPECT_EQ(file_requests(), before);
    EXPECT_TRUE(again.of<ProgressEvent::Downloading>().empty());
    EXPECT_EQ(service_.requests("/game/version.json").size(), 2u);
}

TEST_F(UpdateRun, EmptyManifestIsUpToDate) {
    publish({});
    Events events;
    auto result = run_game_update(*client_, options(), events.sink());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->files_downloaded, 0u);
    auto checks = events.of<ProgressEvent::CheckingFiles>();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0], (ProgressEvent::CheckingFiles{0, 0}));
    EXPECT_EQ(load_state(dir_ / "game").manifest_version, "v7");
}

TEST_F(UpdateRun, DamagedFileIsFoundByAFullCheckOnly) {
    publish(kThreeFiles);
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    // Same size, same time: only a full check reads it.
    const fs::path a = dir_ / "game" / "a.bin";
    const auto time = modified_ns(a);
    {
        std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
        f.put('X');
    }
    set_modified_ns(a, time);

    auto normal = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(normal.ok());
    EXPECT_EQ(normal->files_downloaded, 0u);
    auto full = run_game_update(*client_, options(true), Events().sink());
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->files_downloaded, 1u);
    EXPECT_EQ(read_bytes(a), kThreeFiles[0].second);
}

TEST_F(UpdateRun, ManifestErrorsComeBackAsTheyAre) {
    // 404: one request, no retry.
    auto missing = run_game_update(*client_, options(), Events().sink());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display_text(), "HTTP 404 for " + service_.url("/game/version.json"));
    EXPECT_EQ(service_.requests("/game/version.json").size(), 1u);

    service_.put("/game/version.json",
                 R"({"version": "v", "files": [{"path": "../x", "size": 1, "hash": ")" +
                     std::string(64, 'a') + R"("}]})");
    auto bad = run_game_update(*client_, options(), Events().sink());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), UpdateError::Kind::Manifest);
    EXPECT_FALSE(state_exists(dir_ / "game"));
}

// Two files of 2^63 bytes add up to 0 in 64 bits: a sum that wrapped passed
// the free-space test and the run failed later on an HTTP 416. The manifest
// is refused as invalid before any file is asked for.
TEST_F(UpdateRun, SizesThatWouldWrapTheirSumAreRefusedBeforeAnyDownload) {
    const std::string huge = "9223372036854775808";  // 2^63
    std::string files;
    for (const char* path : {"a.bin", "b.bin"}) {
        service_.put(std::string("/game/files/") + path, "x");
        if (!files.empty()) files += ',';
        files += R"({"path": ")" + std::string(path) + R"(", "size": )" + huge +
                 R"(, "hash": ")" + sha256_hex("x") + R"("})";
    }
    service_.put("/game/version.json",
                 R"({"version": "v7", "baseUrl": "files", "files": [)" + files + "]}");
    auto result = run_game_update(*client_, options(), Events().sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display_text(),
              "invalid manifest: the files add up to more than 4611686018427387904 bytes");
    EXPECT_TRUE(service_.requests("/game/files/a.bin").empty());
    EXPECT_TRUE(service_.requests("/game/files/b.bin").empty());
}

TEST_F(UpdateRun, BaseUrlThatCannotHoldAPathFailsAtTheFirstDownloadAfterTheCheckIsSaved) {
    publish(kThreeFiles, "mailto:files@example.org");
    auto result = run_game_update(*client_, options(), Events().sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), UpdateError::Kind::Manifest);
    EXPECT_NE(result.error().display_text().find("URL cannot hold a path"), std::string::npos);
    EXPECT_TRUE(state_exists(dir_ / "game"));
    EXPECT_EQ(load_state(dir_ / "game").manifest_version, "");
}

TEST_F(UpdateRun, NoDownloadStartsAfterAFailure) {
    publish(kThreeFiles);
    // Without the rule the next GET went out in most runs: try several times.
    for (int round = 0; round < 10; ++round) {
        service_.fail("/game/files/a.bin", {dunmarr::test::Fault::http_status(404)});
        auto result = run_game_update(*client_, options(), Events().sink());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), UpdateError::Kind::HttpStatus);
        EXPECT_EQ(file_requests(), static_cast<std::size_t>(round + 1)) << "round " << round;
        EXPECT_FALSE(fs::exists(dir_ / "game" / "Data")) << "round " << round;
    }
}

TEST_F(UpdateRun, PauseBeforeTheDownloadsTakesEffectWhenTheyBegin) {
    publish(kThreeFiles);
    auto o = options();
    o.pause->notify();  // pressed while checking
    Events events;
    auto result = run_game_update(*client_, o, events.sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), UpdateError::Kind::Paused);
    EXPECT_EQ(events.of<ProgressEvent::CheckingFiles>().back(),
              (ProgressEvent::CheckingFiles{3, 3}));
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_TRUE(state_exists(dir_ / "game"));
}

TEST_F(UpdateRun, PauseDuringTheThirdOfFiveKeepsTheFirstTwoAndResumesTheThird) {
    std::vector<std::pair<std::string, std::string>> five;
    for (int i = 0; i < 5; ++i)
        five.push_back({"f" + std::to_string(i) + ".bin", content(200000, char('0' + i))});
    publish(five);
    auto o = options();
    // The third file's connection drops half-way; the player presses Pause
    // while the downloader waits to try again.
    const std::string third = five[2].second;
    service_.fail("/game/files/f2.bin", {dunmarr::test::Fault::cut_short(third.size() / 2)});
    o.retry_wait = [pause = o.pause](std::chrono::seconds, std::stop_token stop) {
        pause->notify();
        return !stop.stop_requested();
    };
    auto paused = run_game_update(*client_, o, Events().sink());
    ASSERT_FALSE(paused.ok());
    ASSERT_EQ(paused.error().kind(), UpdateError::Kind::Paused) << paused.error().display_text();
    const LocalState state = load_state(dir_ / "game");
    EXPECT_EQ(state.files.size(), 2u);
    EXPECT_TRUE(state.files.contains("f0.bin") && state.files.contains("f1.bin"));
    EXPECT_EQ(state.manifest_version, "");
    const fs::path part = partial_path(dir_ / "game" / "f2.bin");
    ASSERT_TRUE(fs::exists(part));
    EXPECT_EQ(fs::file_size(part), third.size() / 2);

    // Resume: the third file continues from its partial file.
    auto resumed = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(resumed.ok()) << resumed.error().display_text();
    EXPECT_EQ(resumed->files_downloaded, 3u);
    auto requests = service_.requests("/game/files/f2.bin");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().get("Range"), "bytes=" + std::to_string(third.size() / 2) + "-");
    for (const auto& [path, data] : five) EXPECT_EQ(read_bytes(dir_ / "game" / path), data) << path;
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(UpdateRun, FileFinishedAsThePauseComesKeepsItsRecord) {
    publish(kThreeFiles);
    auto o = options();
    // Pause pressed right as the first download ends (its end_file event).
    const ProgressSink sink = [pause = o.pause](ProgressEvent e) {
        const auto* d = std::get_if<ProgressEvent::Downloading>(&e.detail);
        if (d && d->file_number == 2 && d->current_file.empty()) pause->notify();
    };
    auto result = run_game_update(*client_, o, sink);
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().kind(), UpdateError::Kind::Paused);
    const LocalState state = load_state(dir_ / "game");
    EXPECT_TRUE(state.files.contains("a.bin"));
    EXPECT_EQ(read_bytes(dir_ / "game" / "a.bin"), kThreeFiles[0].second);
}

// A busy service is waited out, for the manifest and for a file alike, and
// counted down; as the wait begins, the files finished before it are on
// record already, so a launcher closed meanwhile loses none of them.
TEST_F(UpdateRun, ABusyServiceIsWaitedOutWithTheFilesBeforeOnRecord) {
    publish(kThreeFiles);
    using dunmarr::test::Fault;
    service_.fail("/game/version.json", {Fault::busy(503, "5")});
    service_.fail("/game/files/Data/b.bin", {Fault::busy(503, "30"), Fault::busy(429, "2")});
    auto o = options();
    test::BusyClock clock;
    o.busy = clock.seams();
    std::vector<std::set<std::string>> recorded;  // at each sleep of a wait
    clock.on_sleep([&](std::chrono::milliseconds, std::stop_token) {
        std::set<std::string> files;
        for (const auto& [path, record] : load_state(dir_ / "game").files) files.insert(path);
        recorded.push_back(files);
        return true;
    });
    Events events;
    auto result = run_game_update(*client_, o, events.sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    for (const auto& [path, data] : kThreeFiles)
        EXPECT_EQ(read_bytes(game_file_path(dir_ / "game", path)), data) << path;
    // Each Retry-After, with up to half of it more.
    EXPECT_GE(clock.passed(), std::chrono::seconds(37));
    EXPECT_LE(clock.passed(), std::chrono::milliseconds(37 * 1500));
    EXPECT_EQ(service_.requests("/game/version.json").size(), 2u);
    EXPECT_EQ(service_.requests("/game/files/Data/b.bin").size(), 3u);

    // Three countdowns, a second at a time down to 0, from each wait's length.
    std::vector<std::vector<long>> countdowns(1);
    for (const auto& busy : events.of<ProgressEvent::Busy>()) {
        countdowns.back().push_back(busy.left.count());
        if (busy.left.count() == 0) countdowns.emplace_back();
    }
    countdowns.pop_back();
    ASSERT_EQ(countdowns.size(), 3u);
    const long asked[] = {5, 30, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& c = countdowns[k];
        EXPECT_GE(c.front(), asked[k]) << k;
        EXPECT_LE(c.front(), asked[k] * 3 / 2 + 1) << k;
        for (std::size_t i = 1; i < c.size(); ++i) EXPECT_EQ(c[i], c[i - 1] - 1) << k;
    }
    // The manifest's wait: nothing recorded yet; the file's: a.bin, finished before it.
    const auto manifest_sleeps = static_cast<std::size_t>(countdowns[0].front());
    ASSERT_GT(recorded.size(), manifest_sleeps);
    for (std::size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(recorded[i], i < manifest_sleeps ? std::set<std::string>{}
                                                   : std::set<std::string>{"a.bin"})
            << i;
}

// Pause during a long wait for a busy service ends it at once; Resume goes on.
TEST_F(UpdateRun, PauseEndsTheWaitForABusyServiceAtOnce) {
    publish(kThreeFiles);
    service_.fail("/game/files/Data/b.bin", {dunmarr::test::Fault::busy(503, "600")});
    auto o = options();
    test::BusyClock clock;
    o.busy = clock.seams();
    clock.on_sleep([pause = o.pause](std::chrono::milliseconds duration, std::stop_token stop) {
        pause->notify();
        return platform::sleep_for(duration, stop);  // a real wait, which the pause must end
    });
    const auto start = std::chrono::steady_clock::now();
    auto paused = run_game_update(*client_, o, Events().sink());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_FALSE(paused.ok());
    EXPECT_EQ(paused.error().kind(), UpdateError::Kind::Paused) << paused.error().display_text();
    EXPECT_TRUE(load_state(dir_ / "game").files.contains("a.bin"));

    auto resumed = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(resumed.ok()) << resumed.error().display_text();
    EXPECT_EQ(service_.requests("/game/files/a.bin").size(), 1u);
}

TEST_F(UpdateRun, StopRequestEndsAStalledDownloadPromptly) {
    publish(kThreeFiles);
    service_.fail("/game/files/a.bin", {dunmarr::test::Fault::stall()});
    auto o = options();
    const auto patient = test::quick_update_client(std::chrono::seconds(30));
    std::stop_source stop;
    const ProgressSink sink = [&stop](ProgressEvent e) {
        if (std::holds_alternative<ProgressEvent::Downloading>(e.detail)) stop.request_stop();
    };
    const auto start = std::chrono::steady_clock::now();
    auto result = run_game_update(*patient, o, sink, stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), UpdateError::Kind::Paused);
    EXPECT_TRUE(state_exists(dir_ / "game"));
}

TEST_F(UpdateRun, ParallelDownloadsGiveTheSameFolder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 8; ++i)
        files.push_back({"p/" + std::to_string(i), content(50000 + i, char(i))});
    publish(files);
    auto o = options();
    o.parallel_downloads = 3;
    auto result = run_game_update(*client_, o, Events().sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(result->files_downloaded, 8u);
    for (const auto& [path, data] : files)
        EXPECT_EQ(read_bytes(game_file_path(dir_ / "game", path)), data);
}

// The next file's request goes out while the last one is put in place, but
// only where it asks for the whole file: one begun earlier is asked for its rest.
TEST_F(UpdateRun, EachFileIsAskedForOnceAndABegunOneForItsRest) {
    publish(kThreeFiles);
    const std::string& b = kThreeFiles[1].second;
    fs::create_directories(dir_ / "game" / "Data");
    write_bytes(dir_ / "game" / "Data" / "b.bin.part", b.substr(0, 1000));
    auto result = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    for (const auto& [path, data] : kThreeFiles)
        EXPECT_EQ(read_bytes(game_file_path(dir_ / "game", path)), data) << path;
    EXPECT_EQ(service_.requests("/game/files/a.bin").size(), 1u);
    const auto asked = service_.requests("/game/files/Data/b.bin");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].get("Range"), "bytes=1000-");
    EXPECT_EQ(result->bytes_downloaded, 73000u) << "the files' sizes";
    EXPECT_EQ(result->bytes_fetched, 72000u) << "what came from the network";
}

// A file that must be asked for again is not done: the request its download
// sent ahead for the next file is let go of before the next attempt.
TEST_F(UpdateRun, ARetriedFileLetsGoOfTheNextFilesRequest) {
    publish(kThreeFiles);
    const std::string& a = kThreeFiles[0].second;
    const std::string& b = kThreeFiles[1].second;
    std::atomic<int> asked_a{0}, asked_b{0};
    std::atomic<bool> cut{false}, cut_before_the_retry{false};
    service_.route("/game/files/a.bin", [&](const httplib::Request&, httplib::Response& res) {
        if (asked_a++ == 0) return res.set_content(a.substr(0, 100), "application/octet-stream");
        for (int i = 0; i < 100 && !cut; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cut_before_the_retry = cut.load();
        res.set_content(a, "application/octet-stream");
    });
    service_.route("/game/files/Data/b.bin", [&](const httplib::Request&, httplib::Response& res) {
        if (asked_b++ > 0) return res.set_content(b, "application/octet-stream");
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](std::size_t, httplib::DataSink& sink) {
                                             const std::string block(64 * 1024, 'b');
                                             if (sink.write(block.data(), block.size()))
                                                 return true;
                                             cut = true;
                                             return false;
                                         });
    });
    auto o = options();
    // The retry waits until the request sent ahead has reached the service.
    o.retry_wait = [&](std::chrono::seconds, std::stop_token) {
        for (int i = 0; i < 250 && asked_b == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
    auto result = run_game_update(*client_, o, Events().sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    for (const auto& [path, data] : kThreeFiles)
        EXPECT_EQ(read_bytes(game_file_path(dir_ / "game", path)), data) << path;
    EXPECT_EQ(asked_a.load(), 2);
    EXPECT_EQ(asked_b.load(), 2);
    EXPECT_TRUE(cut_before_the_retry);
}

// The launcher's run may have a download thread for the most a player may
// choose: the requests under way, sent ahead included, never outnumber the
// player's choice.
TEST_F(UpdateRun, NoMoreRequestsAreUnderWayThanThePlayerChose) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 40; ++i)
        files.push_back({"p/" + std::to_string(i), content(20000 + i, char('a' + i % 26))});
    publish(files);
    std::mutex mutex;
    int under_way = 0, most = 0;
    for (const auto& [path, data] : files) {
        service_.route("/game/files/" + path,
                       [&, body = data](const httplib::Request&, httplib::Response& res) {
                           {
                               std::lock_guard lock(mutex);
                               most = std::max(most, ++under_way);
                           }
                           std::this_thread::sleep_for(std::chrono::milliseconds(10));
                           res.set_content(body, "application/octet-stream");
                           std::lock_guard lock(mutex);
                           --under_way;
                       });
    }
    auto o = options();
    o.parallelism = std::make_shared<Parallelism>(2);
    auto result = run_game_update(*client_, o, Events().sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    for (const auto& [path, data] : files)
        EXPECT_EQ(read_bytes(game_file_path(dir_ / "game", path)), data) << path;
    EXPECT_EQ(most, 2);
}

#ifdef __linux__
// With one download chosen, one download thread runs: none is started to
// wait for a turn that the limit does not give.
TEST_F(UpdateRun, OneDownloadChosenStartsOneDownloadThread) {
    const auto threads = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({"p/" + std::to_string(i), content(20000 + i, char('a' + i))});
    publish(files);
    std::mutex mutex;
    std::size_t most = 0;
    for (const auto& [path, data] : files) {
        service_.route("/game/files/" + path,
                       [&, body = data](const httplib::Request&, httplib::Response& res) {
                           {
                               std::lock_guard lock(mutex);
                               most = std::max(most, threads());
                           }
                           res.set_content(body, "application/octet-stream");
                       });
    }
    auto o = options();
    o.parallelism = std::make_shared<Parallelism>(1);
    const std::size_t before = threads();
    auto result = run_game_update(*client_, o, Events().sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    // The run's own: the HTTP driver, the state reader, one download (and a
    // margin); eight downloads would be ten.
    EXPECT_LE(most, before + 6);
}
#endif

// The player changes the number of simultaneous downloads while a run goes:
// with one, the files behind a stalled download wait; raised, they go at once.
TEST_F(UpdateRun, ParallelismRaisedMidRunTakesEffectAtOnce) {
    publish({{"a.bin", content(1000, 'a')},
             {"p0", content(20000, '0')},
             {"p1", content(20000, '1')},
             {"p2", content(20000, '2')}});
    service_.fail("/game/files/a.bin", {dunmarr::test::Fault::stall()});
    auto o = options();
    const auto patient = test::quick_update_client(std::chrono::seconds(30));
    o.parallelism = std::make_shared<Parallelism>(1);
    const fs::path game = dir_ / "game";
    const std::vector<fs::path> others = {game / "p0", game / "p1", game / "p2"};
    const auto others_there = [&] {
        return std::all_of(others.begin(), others.end(),
                           [](const fs::path& p) { return fs::exists(p); });
    };
    std::stop_source stop;
    bool waited_behind = false, went_when_raised = false;
    const auto start = std::chrono::steady_clock::now();
    std::jthread player([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        waited_behind = !fs::exists(game / "p0") && !fs::exists(game / "p1");
        o.parallelism->set(4);
        for (int i = 0; i < 100 && !others_there(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        went_when_raised = others_there();
        stop.request_stop();
    });
    auto result = run_game_update(*patient, o, Events().sink(), stop.get_token());
    player.join();
    EXPECT_TRUE(waited_behind);
    EXPECT_TRUE(went_when_raised);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), UpdateError::Kind::Paused);
    // The files that finished keep their records.
    const LocalState state = load_state(game);
    EXPECT_EQ(state.files.count("p2"), 1u);
    EXPECT_EQ(state.files.count("a.bin"), 0u);
}

// The player changes the speed limit while a run goes: the speed the run
// measures follows the limit, and lifting it lets the rest come at once.
TEST_F(UpdateRun, SpeedLimitChangedMidRunTakesEffectAtOnce) {
    constexpr std::uint64_t kLimit = 256 * 1024;
    publish({{"big.bin", content(6 * kLimit, 'b')}});
    auto o = options();
    const auto limit = std::make_shared<RateLimit>(kLimit);
    const auto limited = test::quick_update_client(std::chrono::seconds(2), limit);
    std::mutex mutex;
    std::vector<double> speeds;  // as measured while the limit held
    bool lifted = false;
    const auto start = std::chrono::steady_clock::now();
    const ProgressSink sink = [&](ProgressEvent e) {
        const auto* d = std::get_if<ProgressEvent::Downloading>(&e.detail);
        if (!d) return;
        std::lock_guard lock(mutex);
        if (!lifted && d->speed > 0) speeds.push_back(d->speed);
        if (!lifted && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500)) {
            lifted = true;
            limit->set(0);
        }
    };
    auto result = run_game_update(*limited, o, sink);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(lifted);
    // Six seconds' worth at the limit; lifted after 1.5 s, the rest comes at once.
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    ASSERT_FALSE(speeds.empty());
    EXPECT_GT(speeds.back(), 0.5 * kLimit);
    EXPECT_LT(speeds.back(), 1.5 * kLimit);
}

TEST_F(UpdateRun, CheckProgressIsThrottledOnceInTheEngine) {
    std::vector<std::pair<std::string, std::string>> five;
    for (int i = 0; i < 5; ++i) five.push_back({"f" + std::to_string(i), content(100, char(i))});
    publish(five);
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());

    // A clock that stands still: the first and the final event only.
    auto still = options();
    const auto start = std::chrono::steady_clock::now();
    still.clock = [start] { return start; };
    Events few;
    ASSERT_TRUE(run_game_update(*client_, still, few.sink()).ok());
    EXPECT_EQ(few.of<ProgressEvent::CheckingFiles>(),
              (std::vector<ProgressEvent::CheckingFiles>{{0, 5}, {5, 5}}));

    // A clock that moves 100 ms at every look: one event per file and the final one.
    auto moving = options();
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(start);
    moving.clock = [now] { return *now += std::chrono::milliseconds(100); };
    Events each;
    ASSERT_TRUE(run_game_update(*client_, moving, each.sink()).ok());
    EXPECT_EQ(each.of<ProgressEvent::CheckingFiles>(),
              (std::vector<ProgressEvent::CheckingFiles>{
                  {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
}

TEST_F(UpdateRun, FullCheckHashesSeveralFilesYetCountsAndDecidesInManifestOrder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({"f" + std::to_string(i / 10) + std::to_string(i % 10),
                         content(i % 3 == 0 ? 3'000'000 : 1000 + i, char(i))});
    publish(files);
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    // Two files damaged without a change of size or time.
    for (int damaged : {4, 9}) {
        const fs::path path = dir_ / "game" / files[damaged].first;
        const auto time = modified_ns(path);
        {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.put('X');
        }
        set_modified_ns(path, time);
    }

    auto o = options(true);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    o.clock = [now] { return *now += std::chrono::milliseconds(100); };
    Events events;
    auto result = run_game_update(*client_, o, events.sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(result->files_downloaded, 2u);

    const auto checks = events.of<ProgressEvent::CheckingFiles>();
    ASSERT_GE(checks.size(), 2u);
    EXPECT_EQ(checks.front(), (ProgressEvent::CheckingFiles{0, 12}));
    EXPECT_EQ(checks.back(), (ProgressEvent::CheckingFiles{12, 12}));
    for (std::size_t i = 1; i < checks.size(); ++i) EXPECT_LE(checks[i - 1].done, checks[i].done);
    std::vector<std::string> downloaded;
    for (const auto& d : events.of<ProgressEvent::Downloading>())
        if (!d.current_file.empty() && (downloaded.empty() || downloaded.back() != d.current_file))
            downloaded.push_back(d.current_file);
    EXPECT_EQ(downloaded, (std::vector<std::string>{files[4].first, files[9].first}));
    EXPECT_EQ(load_state(dir_ / "game").files.size(), 12u);
    for (const auto& [path, data] : files) EXPECT_EQ(read_bytes(dir_ / "game" / path), data) << path;
}

TEST_F(UpdateRun, ManyFilesAreJudgedEachByItsOwnMetadata) {
    // Enough files for the metadata to be queried in several blocks on several threads.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 700; ++i) {
        std::string path = "d";
        path += std::to_string(i / 100);
        path += "/f";
        path += std::to_string(i % 100);
        files.push_back({std::move(path), content(10 + i % 7, char(i))});
    }
    publish(files);
    auto o = options();
    o.parallel_downloads = 4;
    ASSERT_TRUE(run_game_update(*client_, o, Events().sink()).ok());

    const fs::path game = dir_ / "game";
    fs::remove(game / files[10].first);
    std::ofstream(game / files[300].first, std::ios::app) << "longer";
    // A new time with the same content: read again, kept, recorded afresh.
    set_modified_ns(game / files[599].first, modified_ns(game / files[599].first) - 1'000'000'000);
    fs::remove(game / files[699].first);

    auto result = run_game_update(*client_, o, Events().sink());
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(result->files_downloaded, 3u);
    EXPECT_EQ(result->bytes_downloaded,
              files[10].second.size() + files[300].second.size() + files[699].second.size());
    const LocalState state = load_state(game);
    EXPECT_EQ(state.files.size(), 700u);
    EXPECT_EQ(state.files.at(files[599].first).modified, modified_ns(game / files[599].first));
    for (const auto& [path, data] : files) EXPECT_EQ(read_bytes(game / path), data) << path;
}

TEST_F(UpdateRun, UnchangedFolderLeavesTheStateFileAlone) {
    publish(kThreeFiles);
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    const fs::path file = dir_ / "game" / ".launcher-state.json";
    const auto old_time = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, old_time);
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    EXPECT_EQ(fs::last_write_time(file), old_time);
}

// A folder where a listed file is to go, or a file where a listed path needs
// a folder: the launcher's spare goes, the player's stays and blocks that file
// alone, named in one line, while the rest is downloaded and recorded.
TEST_F(UpdateRun, WhatStandsInAFilesWayGoesOnlyWhenItIsTheLaunchersSpare) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const fs::path game = dir_ / "game";
    const auto write = [&](const char* path, const char* bytes) {
        return [=] { write_bytes(game / path, bytes); };
    };
    // The launcher's record of a file as it now is, as an earlier launcher wrote it.
    const auto record = [&](const char* path, const char* bytes) {
        return [=] {
            write_bytes(game / path, bytes);
            LocalState state = load_state(game);
            state.files[path] = {sha256_hex(bytes), std::string_view(bytes).size(),
                                 modified_ns(game / path)};
            ASSERT_TRUE(save_state(game, state).ok());
        };
    };
    const struct {
        const char* name;
        Files first;                 // run first, when not empty
        const char* first_error;     // its failure; nullptr: it succeeds
        std::function<void()> then;  // the player's (or an earlier launcher's) doing
        Files second;
        const char* blocked;  // the entry in the way, named by the second run; nullptr: none
        const char* refusal;
        std::vector<std::pair<std::string, std::string>> after;  // files then on the disk
        std::vector<std::string> unrecorded;
    } cases[] = {
        {"a folder of recorded files no longer listed",
         {{"Interface/FrameXML/x.lua", "frames"}}, nullptr, [] {},
         {{"Interface", "now a file"}, {"a.bin", "a"}}, nullptr, nullptr,
         {{"Interface", "now a file"}, {"a.bin", "a"}},
         {"Interface/FrameXML/x.lua"}},
        {"an empty folder",
         {}, nullptr, [&] { fs::create_directories(game / "Interface/empty"); },
         {{"Interface", "now a file"}}, nullptr, nullptr,
         {{"Interface", "now a file"}}, {}},
        // The recorded file goes all the same, as no longer listed.
        {"a folder with the player's add-on",
         {{"Interface/FrameXML/x.lua", "frames"}}, nullptr,
         write("Interface/AddOns/mine.lua", "the player's"),
         {{"Interface", "now a file"}, {"a.bin", "a"}}, "Interface",
         "a folder of that name is in the way",
         {{"Interface/AddOns/mine.lua", "the player's"}, {"a.bin", "a"}},
         {"Interface", "Interface/FrameXML/x.lua"}},
        {"a folder with a game file the player changed",
         {{"Interface/FrameXML/x.lua", "frames"}}, nullptr,
         write("Interface/FrameXML/x.lua", "frames, changed"),
         {{"Interface", "now a file"}, {"a.bin", "a"}}, "Interface",
         "a folder of that name is in the way",
         {{"Interface/FrameXML/x.lua", "frames, changed"}, {"a.bin", "a"}},
         {"Interface"}},
        {"a recorded file no longer listed where a folder must be",
         {{"Data", "was a file"}}, nullptr, [] {},
         {{"Data/x.bin", "x"}}, nullptr, nullptr,
         {{"Data/x.bin", "x"}}, {"Data"}},
        {"a recorded file the player changed where a folder must be",
         {{"Data", "was a file"}}, nullptr, write("Data", "the player's now"),
         {{"Data/x.bin", "x"}, {"Data/y.bin", "y"}, {"a.bin", "a"}}, "Data",
         "a file of that name is in the way of a folder",
         {{"Data", "the player's now"}, {"a.bin", "a"}},
         {"Data/x.bin", "Data/y.bin"}},
        {"the player's file deeper down where a folder must be",
         {}, nullptr, write("Data/enUS", "the player's"),
         {{"Data/enUS/patch.MPQ", "p"}, {"Data/common.MPQ", "c"}}, "Data/enUS",
         "a file of that name is in the way of a folder",
         {{"Data/enUS", "the player's"}, {"Data/common.MPQ", "c"}},
         {"Data/enUS/patch.MPQ"}},
        // Names of the launcher's own files: refused in a manifest, and a
        // folder an earlier launcher let a manifest put there goes.
        {"a manifest path through the state file's twin",
         {{".launcher-state.json.tmp/x", "x"}},
         "invalid manifest: path .launcher-state.json.tmp/x is reserved for the launcher", [] {},
         {{"a.bin", "a"}}, nullptr, nullptr, {{"a.bin", "a"}}, {".launcher-state.json.tmp/x"}},
        {"a manifest path through the settings file",
         {{"launcher.local.json/x", "x"}},
         "invalid manifest: path launcher.local.json/x is reserved for the launcher", [] {},
         {{"a.bin", "a"}}, nullptr, nullptr, {{"a.bin", "a"}}, {"launcher.local.json/x"}},
        {"an earlier launcher's recorded file in a folder named like the settings",
         {}, nullptr, record("launcher.local.json/x", "x"),
         {{"a.bin", "a"}}, nullptr, nullptr, {{"a.bin", "a"}}, {"launcher.local.json/x"}},
        {"an unrecorded file in a folder named like the state file's twin",
         {}, nullptr, write(".launcher-state.json.tmp/x", "x"),
         {{"a.bin", "a"}}, ".launcher-state.json.tmp", "a folder of that name is in the way",
         {{".launcher-state.json.tmp/x", "x"}}, {"a.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::create_directories(game);
        ASSERT_TRUE(save_state(game, LocalState{}).ok());
        if (!c.first.empty()) {
            publish(c.first, "files", "v1");
            auto first = run_game_update(*client_, options(), Events().sink());
            if (c.first_error) {
                ASSERT_FALSE(first.ok());
                EXPECT_EQ(first.error().display_text(), c.first_error);
            } else {
                ASSERT_TRUE(first.ok()) << first.error().display_text();
            }
        }
        c.then();
        const std::string version_before = load_state(game).manifest_version;
        publish(c.second, "files", "v2");
        std::vector<std::string> notes;
        auto o = options();
        o.note = [&](const std::string& line) { notes.push_back(line); };
        auto second = run_game_update(*client_, o, Events().sink());
        const LocalState state = load_state(game);
        if (c.blocked) {
            if (second.ok()) {
                ADD_FAILURE() << "the second run succeeded";
                continue;
            }
            const std::string line =
                (game / fs::path(c.blocked).make_preferred()).string() + ": " + c.refusal;
            EXPECT_EQ(second.error().display_text(), line);
            EXPECT_EQ(std::count(notes.begin(), notes.end(), line), 0) << "named once";
            EXPECT_EQ(state.manifest_version, version_before) << "the run failed";
        } else {
            if (!second.ok()) {
                ADD_FAILURE() << second.error().display_text();
                continue;
            }
            EXPECT_EQ(state.manifest_version, "v2");
        }
        for (const auto& [path, bytes] : c.after) {
            EXPECT_EQ(read_bytes(game_file_path(game, path)), bytes) << path;
            const bool listed = std::any_of(c.second.begin(), c.second.end(),
                                            [&](const auto& file) { return file.first == path; });
            EXPECT_TRUE(!listed || state.files.contains(path)) << path << " unrecorded";
        }
        for (const std::string& path : c.unrecorded)
            EXPECT_FALSE(state.files.contains(path)) << path;
    }
}

// A newer manifest that no longer lists a file the launcher wrote takes it
// away with its record and the folders it leaves empty; what the player
// changed, deleted or put beside it stays, one line for each file.
TEST_F(UpdateRun, FilesNoLongerPublishedGoOnlyWhileTheyAreTheLaunchers) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const fs::path game = dir_ / "game";
    const fs::path outside = dir_ / "outside";
    const struct {
        const char* name;
        Files first;                 // v1
        std::function<bool()> then;  // the player's doing; false: not possible here
        Files second;                // v2
        std::vector<std::string> gone;  // files and folders no longer there
        Files stay;                     // files still there, with their bytes
        std::vector<std::string> notes;
        std::uint64_t removed;
    } cases[] = {
        {"an unchanged file and the folder it leaves empty",
         {{"Data/enUS/patch-4.MPQ", "p4"}, {"Data/common.MPQ", "c"}}, [] { return true; },
         {{"Data/common.MPQ", "c"}},
         {"Data/enUS/patch-4.MPQ", "Data/enUS"}, {{"Data/common.MPQ", "c"}},
         {"removed Data/enUS/patch-4.MPQ, no longer published"}, 1},
        {"every folder up to the game folder",
         {{"Cinematics/Intro/intro.avi", "i"}, {"a.bin", "a"}}, [] { return true; },
         {{"a.bin", "a"}}, {"Cinematics"}, {{"a.bin", "a"}},
         {"removed Cinematics/Intro/intro.avi, no longer published"}, 1},
        {"a file touched that holds the same bytes",
         {{"old.bin", "old"}, {"a.bin", "a"}},
         [&] { return set_modified_ns(game / "old.bin", 1'000'000'000), true; },
         {{"a.bin", "a"}}, {"old.bin"}, {},
         {"removed old.bin, no longer published"}, 1},
        {"a file the player changed",
         {{"old.bin", "old"}, {"a.bin", "a"}},
         [&] { return write_bytes(game / "old.bin", "mine"), true; },
         {{"a.bin", "a"}}, {}, {{"old.bin", "mine"}},
         {"kept old.bin, changed since it was installed"}, 0},
        {"a file the player changed, of the same size",
         {{"old.bin", "old"}, {"a.bin", "a"}},
         [&] { return write_bytes(game / "old.bin", "new"), true; },
         {{"a.bin", "a"}}, {}, {{"old.bin", "new"}},
         {"kept old.bin, changed since it was installed"}, 0},
        {"a file the player deleted",
         {{"old.bin", "old"}, {"a.bin", "a"}}, [&] { return fs::remove(game / "old.bin"); },
         {{"a.bin", "a"}}, {"old.bin"}, {{"a.bin", "a"}}, {}, 0},
        {"a folder that also holds the player's file",
         {{"Interface/AddOns/Pack/x.lua", "x"}, {"a.bin", "a"}},
         [&] { return write_bytes(game / "Interface/AddOns/mine.lua", "mine"), true; },
         {{"a.bin", "a"}}, {"Interface/AddOns/Pack"}, {{"Interface/AddOns/mine.lua", "mine"}},
         {"removed Interface/AddOns/Pack/x.lua, no longer published"}, 1},
        // Where names differ only in case they are one file (Windows): the
        // listed file is never taken for a withdrawn one.
        {"another spelling of a listed path",
         {{"Data/X.bin", "x"}}, [] { return true; }, {{"data/x.bin", "x"}}, {},
         {{"Data/X.bin", "x"}, {"data/x.bin", "x"}}, {}, 0},
        {"a folder the player made a link to another place",
         {{"Data/p.bin", "p"}, {"a.bin", "a"}},
         [&] {
             fs::rename(game / "Data", outside);
             std::error_code ec;
             fs::create_directory_symlink(outside, game / "Data", ec);
             return !ec;
         },
         {{"a.bin", "a"}}, {}, {{"Data/p.bin", "p"}},
         {"kept Data/p.bin, changed since it was installed"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::remove_all(outside);
        publish(c.first, "files", "v1");
        auto first = run_game_update(*client_, options(), Events().sink());
        ASSERT_TRUE(first.ok()) << first.error().display_text();
        if (!c.then()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": not possible on this system\n";
            continue;
        }
        publish(c.second, "files", "v2");
        std::vector<std::string> notes;
        auto o = options();
        o.note = [&](const std::string& line) { notes.push_back(line); };
        auto second = run_game_update(*client_, o, Events().sink());
        ASSERT_TRUE(second.ok()) << second.error().display_text();
        EXPECT_EQ(second->files_removed, c.removed);
        EXPECT_EQ(notes, c.notes);
        for (const std::string& path : c.gone)
            EXPECT_FALSE(fs::exists(fs::symlink_status(game_file_path(game, path)))) << path;
        for (const auto& [path, bytes] : c.stay)
            EXPECT_EQ(read_bytes(game_file_path(game, path)), bytes) << path;
        EXPECT_TRUE(fs::is_directory(game));
        const LocalState state = load_state(game);
        EXPECT_EQ(state.manifest_version, "v2");
        for (const auto& [path, bytes] : c.first) {
            const bool listed = std::any_of(c.second.begin(), c.second.end(),
                                            [&](const auto& file) { return file.first == path; });
            const bool other_spelling = std::any_of(c.second.begin(), c.second.end(), [&](const auto& file) {
                return file.first != path && unicode_lower(file.first) == unicode_lower(path);
            });
            if (!listed && !other_spelling) {
                EXPECT_FALSE(state.files.contains(path)) << path;
            }
        }
    }
}

// Only a newer manifest takes files away: one the folder applied already,
// whatever the check finds, leaves a record it does not list alone.
TEST_F(UpdateRun, TheSameManifestAgainRemovesNothing) {
    const fs::path game = dir_ / "game";
    publish({{"a.bin", "a"}}, "files", "v1");
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    // As an earlier manifest's file would be, had this launcher kept it.
    write_bytes(game / "old.bin", "old");
    LocalState state = load_state(game);
    state.files["old.bin"] = {sha256_hex("old"), 3, modified_ns(game / "old.bin")};
    ASSERT_TRUE(save_state(game, state).ok());
    for (bool full_check : {false, true}) {
        auto again = run_game_update(*client_, options(full_check), Events().sink());
        ASSERT_TRUE(again.ok()) << again.error().display_text();
        EXPECT_EQ(again->files_removed, 0u);
        EXPECT_EQ(read_bytes(game / "old.bin"), "old");
        EXPECT_TRUE(load_state(game).files.contains("old.bin"));
    }
    publish({{"a.bin", "a"}}, "files", "v2");
    auto newer = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(newer.ok()) << newer.error().display_text();
    EXPECT_EQ(newer->files_removed, 1u);
    EXPECT_FALSE(fs::exists(game / "old.bin"));
    EXPECT_FALSE(load_state(game).files.contains("old.bin"));
}

// A signed manifest of the same version and a higher sequence drops a file;
// the run that accepts it stops during the check, before the removal. The
// next run, its sequence already the accepted one, still removes the file.
TEST_F(UpdateRun, WithdrawnFilesGoAfterARunStoppedOnceTheSequenceWasAccepted) {
    const fs::path game = dir_ / "game";
    const test::TestKey key;
    const auto serve = [&](const std::vector<std::pair<std::string, std::string>>& files,
                           std::uint64_t sequence) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [path, data] : files) {
            list.push_back({{"path", path}, {"size", data.size()}, {"hash", sha256_hex(data)}});
            service_.put("/game/files/" + path, data);
        }
        const std::string doc = nlohmann::json{
            {"version", "v1"}, {"sequence", sequence}, {"baseUrl", "files"}, {"files", list}}
                                    .dump();
        service_.put("/game/version.json", doc);
        service_.put("/game/version.json.sig", test::signature_document(doc, {&key}));
    };
    auto o = options();
    o.trusted_keys = {key.public_key};
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 32; ++i)
        files.push_back({"h/" + std::to_string(i), content(256 * 1024, char(i))});
    files.push_back({"Data/patch-4.MPQ", "p4"});
    serve(files, 1);
    ASSERT_TRUE(run_game_update(*client_, o, Events().sink()).ok());

    files.pop_back();
    serve(files, 2);
    auto stopped = o;
    stopped.full_check = true;  // every file is hashed: the stop finds the check under way
    // Every progress report is due, so the first verdict is reported at once.
    stopped.clock = [t = std::make_shared<std::atomic<long>>(0)] {
        return std::chrono::steady_clock::time_point(std::chrono::hours(++*t));
    };
    std::stop_source stop;
    const ProgressSink sink = [&stop](ProgressEvent e) {
        const auto* c = std::get_if<ProgressEvent::CheckingFiles>(&e.detail);
        if (c && c->done >= 1) stop.request_stop();
    };
    ASSERT_FALSE(run_game_update(*client_, stopped, sink, stop.get_token()).ok());
    ASSERT_EQ(load_state(game).signed_manifest->sequence, 2u);
    ASSERT_TRUE(fs::exists(game / "Data/patch-4.MPQ")) << "the stop came after the removal";

    auto again = run_game_update(*client_, o, Events().sink());
    ASSERT_TRUE(again.ok()) << again.error().display_text();
    EXPECT_EQ(again->files_removed, 1u);
    EXPECT_FALSE(fs::exists(game / "Data/patch-4.MPQ"));
    EXPECT_EQ(load_state(game).withdrawn_for, 2u);
}

// A file marked as the player's is made when it is missing and then left as
// the player has it: never replaced, never recorded, not removed when a later
// manifest leaves it out. The other files stay enforced.
TEST_F(UpdateRun, ThePlayersFilesAreMadeOnceAndThenLeftAlone) {
    const fs::path game = dir_ / "game";
    const std::set<std::string> kept = {"WTF/Config.wtf"};
    const auto config_requests = [&] { return service_.requests("/game/files/WTF/Config.wtf").size(); };
    publish({{"WTF/Config.wtf", "SET gxResolution \"800x600\""}, {"realmlist.wtf", "set realmlist a"}},
            "files", "v1", kept);
    auto first = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(first.ok()) << first.error().display_text();
    EXPECT_EQ(first->files_downloaded, 2u);
    EXPECT_EQ(read_bytes(game / "WTF/Config.wtf"), "SET gxResolution \"800x600\"");
    EXPECT_FALSE(load_state(game).files.contains("WTF/Config.wtf"));
    EXPECT_TRUE(load_state(game).files.contains("realmlist.wtf"));

    // The game writes its settings; the player edits the realm list too.
    write_bytes(game / "WTF/Config.wtf", "SET gxResolution \"1920x1080\"");
    write_bytes(game / "realmlist.wtf", "set realmlist b");
    const std::size_t asked = config_requests();
    for (bool full_check : {false, true}) {
        auto again = run_game_update(*client_, options(full_check), Events().sink());
        ASSERT_TRUE(again.ok()) << again.error().display_text();
        EXPECT_EQ(read_bytes(game / "WTF/Config.wtf"), "SET gxResolution \"1920x1080\"");
        EXPECT_EQ(read_bytes(game / "realmlist.wtf"), "set realmlist a");
    }
    // A new release with other settings does not replace them either.
    publish({{"WTF/Config.wtf", "SET gxResolution \"1024x768\""}, {"realmlist.wtf", "set realmlist a"}},
            "files", "v2", kept);
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    EXPECT_EQ(read_bytes(game / "WTF/Config.wtf"), "SET gxResolution \"1920x1080\"");
    EXPECT_EQ(config_requests(), asked);
    // One the game has not written yet (or the player deleted) is made.
    fs::remove(game / "WTF/Config.wtf");
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    EXPECT_EQ(read_bytes(game / "WTF/Config.wtf"), "SET gxResolution \"1024x768\"");
    EXPECT_FALSE(load_state(game).files.contains("WTF/Config.wtf"));
    // Left out of the next release, unchanged since it was made, it stays.
    publish({{"realmlist.wtf", "set realmlist a"}}, "files", "v3");
    auto withdrawn = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(withdrawn.ok()) << withdrawn.error().display_text();
    EXPECT_EQ(withdrawn->files_removed, 0u);
    EXPECT_EQ(read_bytes(game / "WTF/Config.wtf"), "SET gxResolution \"1024x768\"");
}

// A file an earlier release enforced and recorded becomes the player's when a
// release marks it so: its record goes, and with it any later removal.
TEST_F(UpdateRun, AFileMarkedAsThePlayersLosesItsRecord) {
    const fs::path game = dir_ / "game";
    publish({{"WTF/Config.wtf", "server's"}, {"a.bin", "a"}}, "files", "v1");
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    ASSERT_TRUE(load_state(game).files.contains("WTF/Config.wtf"));
    publish({{"WTF/Config.wtf", "server's"}, {"a.bin", "a"}}, "files", "v2", {"WTF/Config.wtf"});
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    EXPECT_FALSE(load_state(game).files.contains("WTF/Config.wtf"));
    publish({{"a.bin", "a"}}, "files", "v3");
    ASSERT_TRUE(run_game_update(*client_, options(), Events().sink()).ok());
    EXPECT_EQ(read_bytes(game / "WTF/Config.wtf"), "server's");
}

namespace {

// The run with its game folder on a small file system of its own (a 4 MiB
// tmpfs), where the test may mount one; skipped with the reason otherwise.
class UpdateRunOnASmallDisk : public UpdateRun {
  protected:
    static constexpr std::uint64_t kDisk = 4u << 20;

    void SetUp() override {
        UpdateRun::SetUp();
        // The mount point has to exist before mount() is called.
        fs::create_directories(dir_ / "game");
#ifdef __linux__
        const std::string size = "size=" + std::to_string(kDisk);
        if (::mount("tmpfs", (dir_ / "game").c_str(), "tmpfs", 0, size.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        // TearDown also runs after a skipped SetUp, so it needs to know whether there is anything
        // to unmount.
        mounted_ = true;
#else
        GTEST_SKIP() << "a small file system of its own is mounted on Linux only";
#endif
    }
    void TearDown() override {
#ifdef __linux__
        // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
        // It has to be gone before folder_ is destroyed.
        if (mounted_) ::umount2((dir_ / "game").c_str(), MNT_DETACH);
#endif
        UpdateRun::TearDown();
    }
    bool mounted_ = false;
};

}  // namespace

TEST_F(UpdateRunOnASmallDisk, TooLittleRoomFailsBeforeAnyDownloadNamingBothFigures) {
    publish({{"big.bin", content(6u << 20, 'b')}});
    auto result = run_game_update(*client_, options(), Events().sink());
    ASSERT_FALSE(result.ok());
    const auto* space = result.error().get_if<UpdateError::DiskSpace>();
    ASSERT_NE(space, nullptr) << result.error().display_text();
    EXPECT_EQ(space->path, dir_ / "game");
    EXPECT_GT(space->needed, 6u << 20);
    EXPECT_LE(space->available, kDisk);
    EXPECT_EQ(result.error().display_text(),
              (dir_ / "game").string() + ": not enough disk space: " + format_size(space->needed) +
                  " to download, " + format_size(space->available) + " free");
    EXPECT_TRUE(service_.requests("/game/files/big.bin").empty());
    EXPECT_TRUE(state_exists(dir_ / "game"));
}

TEST_F(UpdateRunOnASmallDisk, DiskFillingUpMidRunKeepsTheFinishedRecords) {
    publish({{"a.bin", content(1u << 20, 'a')}, {"b.bin", content(2u << 20, 'b')}});
    // Something else fills the disk as the second download begins.
    bool filled = false;
    const ProgressSink sink = [&](ProgressEvent e) {
        const auto* d = std::get_if<ProgressEvent::Downloading>(&e.detail);
        if (d && d->current_file == "b.bin" && !filled) {
            filled = true;
            std::ofstream(dir_ / "game" / "filler", std::ios::binary) << std::string(2u << 20, 'f');
        }
    };
    auto result = run_game_update(*client_, options(), sink);
    ASSERT_TRUE(filled);
    ASSERT_FALSE(result.ok());
    const auto* space = result.error().get_if<UpdateError::DiskSpace>();
    ASSERT_NE(space, nullptr) << result.error().display_text();
    EXPECT_GT(space->needed, space->available);
    const LocalState state = load_state(dir_ / "game");
    EXPECT_TRUE(state.files.contains("a.bin"));
    EXPECT_FALSE(state.files.contains("b.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "game" / "b.bin.part"));

    // Room again: the next run fetches only the rest.
    fs::remove(dir_ / "game" / "filler");
    auto again = run_game_update(*client_, options(), Events().sink());
    ASSERT_TRUE(again.ok()) << again.error().display_text();
    EXPECT_EQ(again->files_downloaded, 1u);
}

// Stopped while files are being hashed: the run ends with an error and
// downloads nothing; the hashing jobs still running are dropped or joined
// before the entries they write to go.
TEST_F(UpdateRun, StopWhileFilesAreHashedEndsTheCheck) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 64; ++i)
        files.push_back({"h/" + std::to_string(i), content(256 * 1024, char(i))});
    publish(files);
    for (const auto& [path, data] : files)  // right, but without records: each is hashed
        write_bytes(game_file_path(dir_ / "game", path), data);

    auto o = options();
    // Every progress report is due, so the first verdict is reported at once.
    o.clock = [t = std::make_shared<std::atomic<long>>(0)] {
        return std::chrono::steady_clock::time_point(std::chrono::hours(++*t));
    };
    std::stop_source stop;
    const ProgressSink sink = [&stop](ProgressEvent e) {
        const auto* c = std::get_if<ProgressEvent::CheckingFiles>(&e.detail);
        if (c && c->done >= 1) stop.request_stop();
    };
    auto result = run_game_update(*client_, o, sink, stop.get_token());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(service_.requests("/game/files/h/63").size(), 0u);
}

// The same stop when no entry waits for its verdict: the first file is
// missing, so its verdict is known at once, and the stop comes with it.
TEST_F(UpdateRun, StopWithNoFileBeingHashedEndsTheCheck) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 8; ++i) files.push_back({"h/" + std::to_string(i), content(4096, char(i))});
    publish(files);
    for (std::size_t i = 1; i < files.size(); ++i)
        write_bytes(game_file_path(dir_ / "game", files[i].first), files[i].second);

    auto o = options();
    o.clock = [t = std::make_shared<std::atomic<long>>(0)] {
        return std::chrono::steady_clock::time_point(std::chrono::hours(++*t));
    };
    std::stop_source stop;
    const ProgressSink sink = [&stop](ProgressEvent e) {
        const auto* c = std::get_if<ProgressEvent::CheckingFiles>(&e.detail);
        if (c && c->done >= 1) stop.request_stop();
    };
    auto result = run_game_update(*client_, o, sink, stop.get_token());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(service_.requests("/game/files/h/0").size(), 0u);
}
