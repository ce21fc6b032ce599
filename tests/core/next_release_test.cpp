// The coming release fetched ahead: what is fetched into the store and what
// is left alone, the switch that moves it into place, a damaged stored file,
// announcements that are ignored, and a service that announces nothing.
#include "core/update/next_release.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/base/constants.h"
#include "core/files/state.h"
#include "core/update/next_store.h"
#include "support/fake_service.h"
#include "support/quick_update.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::FakeService;
using dunmarr::test::sha256_hex;
using dunmarr::test::TestKey;

namespace {

using Files = std::map<std::string, std::string>;

std::string content(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

UtcSeconds at(const char* text) { return *parse_utc_time(text); }

const TestKey& publisher() {
    static const TestKey key;
    return key;
}
const TestKey& stranger() {
    static const TestKey key;
    return key;
}

// The live release, and the next one that changes two of its large files,
// adds one and drops one: a patch as a small server ships it.
const Files kLive = {{"Wow.exe", content(200'000, 'w')},
                     {"Data/common.MPQ", content(3'000'000, 'c')},
                     {"Data/patch.MPQ", content(1'500'000, 'p')},
                     {"Data/old.MPQ", content(400'000, 'o')},
                     {"realmlist.wtf", "set realmlist dunmarr\n"}};
const Files kNext = {{"Wow.exe", content(200'000, 'w')},
                     {"Data/common.MPQ", content(3'000'000, 'c')},
                     {"Data/patch.MPQ", content(1'600'000, 'P')},
                     {"Data/patch-2.MPQ", content(2'200'000, 'q')},
                     {"realmlist.wtf", "set realmlist dunmarr.eu\n"}};

class FetchAhead : public ::testing::Test {
  protected:
    // A manifest document listing `files`; the files go under /game/<folder>/.
    std::string publish(const Files& files, const std::string& folder, const std::string& version,
                        nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [path, data] : files) {
            list.push_back({{"path", path}, {"size", data.size()}, {"hash", sha256_hex(data)}});
            service_.put("/game/" + folder + "/" + path, data);
            served_["/game/" + folder + "/" + path] = data.size();
        }
        nlohmann::json doc{{"version", version}, {"baseUrl", folder}, {"files", list}};
        doc.update(extra);
        return doc.dump();
    }
    void serve(const std::string& name, const std::string& doc,
               std::initializer_list<const TestKey*> keys = {}) {
        service_.put("/game/" + name, doc);
        if (keys.size() != 0)
            service_.put("/game/" + name + ".sig", test::signature_document(doc, keys));
    }
    void serve_live(const Files& files, const std::string& folder, const std::string& version,
                    std::uint64_t sequence = 10) {
        serve("version.json", publish(files, folder, version, {{"sequence", sequence}}),
              {&publisher()});
    }
    // The usual announcement: v2, sequence 11, applying on 10 January at 18:00 UTC.
    void announce(nlohmann::json extra = nlohmann::json::object(),
                  std::initializer_list<const TestKey*> keys = {&publisher()}) {
        nlohmann::json terms{{"sequence", 11},
                             {"activatesAtUtc", "2027-01-10T18:00:00Z"},
                             {"expiresAtUtc", "2027-01-17T18:00:00Z"}};
        if (!extra.is_null()) terms.update(extra);
        serve("version.next.json", publish(kNext, "next", "v2", terms), keys);
    }

    UpdateOptions options() {
        UpdateOptions o = test::quick_update_options(service_.url("/game/version.json"), game_);
        o.trusted_keys = {publisher().public_key};
        o.utc_clock = [this] { return now_; };
        o.note = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            notes_.push_back(line);
        };
        return o;
    }
    UpdateResult<UpdateOutcome> run() {
        return run_game_update(*client_, options(), [](ProgressEvent) {});
    }
    std::optional<NextRelease> ahead(const UpdateOutcome& outcome) {
        return fetch_next_release(*client_, options(), *outcome.manifest);
    }
    // Every request the service saw so far, and the bytes of the files among them.
    std::size_t requests() const {
        std::size_t n = 0;
        for (const auto& [path, size] : served_) n += service_.requests(path).size();
        for (const char* doc : {"/game/version.json", "/game/version.json.sig",
                                "/game/version.next.json", "/game/version.next.json.sig"})
            n += service_.requests(doc).size();
        return n;
    }
    std::uint64_t file_bytes_served() const {
        std::uint64_t bytes = 0;
        for (const auto& [path, size] : served_) bytes += service_.requests(path).size() * size;
        return bytes;
    }
    std::vector<std::string> notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    fs::path stored(const std::string& data) const {
        return game_ / ".launcher-next" / sha256_hex(data);
    }
    void expect_folder(const Files& files) const {
        for (const auto& [path, data] : files)
            EXPECT_EQ(read_bytes(game_ / fs::path(path)), data) << path;
    }

    FakeService service_;
    const TempDir folder_;
    const fs::path game_ = folder_.path() / "game";
    const std::unique_ptr<HttpClient> client_ = test::quick_update_client();
    std::map<std::string, std::uint64_t> served_;
    UtcSeconds now_ = at("2027-01-05T12:00:00Z");
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

}  // namespace

TEST_F(FetchAhead, ChangedFilesAreFetchedAheadAndTheSwitchMovesThemIn) {
    serve_live(kLive, "files", "v1");
    announce();
    auto live = run();
    ASSERT_TRUE(live.ok()) << live.error().display_text();
    const std::string state = read_bytes(game_ / ".launcher-state.json");

    auto next = ahead(*live);
    ASSERT_TRUE(next.has_value()) << ::testing::PrintToString(notes());
    EXPECT_EQ(next->version, "v2");
    EXPECT_EQ(next->activates_at, at("2027-01-10T18:00:00Z"));
    // patch.MPQ, patch-2.MPQ and realmlist.wtf; not what the live release holds as it is.
    EXPECT_EQ(next->files, 3u);
    EXPECT_EQ(next->bytes, 1'600'000u + 2'200'000u + kNext.at("realmlist.wtf").size());
    EXPECT_EQ(next->fetched, next->bytes);
    for (const char* path : {"Data/patch.MPQ", "Data/patch-2.MPQ", "realmlist.wtf"}) {
        EXPECT_EQ(read_bytes(stored(kNext.at(path))), kNext.at(path)) << path;
        EXPECT_EQ(service_.requests("/game/next/" + std::string(path)).size(), 1u) << path;
    }
    for (const char* path : {"Wow.exe", "Data/common.MPQ"})
        EXPECT_TRUE(service_.requests("/game/next/" + std::string(path)).empty()) << path;
    // The live release is untouched, its state file too.
    expect_folder(kLive);
    EXPECT_EQ(read_bytes(game_ / ".launcher-state.json"), state);
    EXPECT_EQ(notes(), std::vector<std::string>{});

    // A second run finds everything in the store and fetches nothing more.
    auto again = ahead(*run());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->fetched, 0u);

    // Patch day: version.json names the next release; the announcement stays as it was.
    now_ = at("2027-01-10T18:00:05Z");
    serve_live(kNext, "next", "v2", 11);
    const std::uint64_t before = file_bytes_served();
    auto switched = run();
    ASSERT_TRUE(switched.ok()) << switched.error().display_text();
    EXPECT_EQ(switched->version, "v2");
    expect_folder(kNext);
    EXPECT_LT(file_bytes_served() - before, 256u * 1024) << "the switch downloads almost nothing";
    EXPECT_EQ(file_bytes_served(), before);
    // The announcement of the release now live is not newer: the store goes.
    EXPECT_FALSE(ahead(*switched).has_value());
    EXPECT_FALSE(fs::exists(game_ / ".launcher-next"));
    // The file the next release no longer lists goes too.
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "removed Data/old.MPQ, no longer published",
                           "version.next.json announces v2, which is not newer than v2, the "
                           "release in use"}));
}

TEST_F(FetchAhead, DamagedFileInTheStoreIsFetchedAgainAtTheSwitch) {
    serve_live(kLive, "files", "v1");
    announce();
    auto live = run();
    ASSERT_TRUE(live.ok());
    ASSERT_TRUE(ahead(*live).has_value());
    // The same size, one byte changed: only its hash tells.
    std::string damaged = kNext.at("Data/patch-2.MPQ");
    damaged[1'000'000] ^= 1;
    write_bytes(stored(kNext.at("Data/patch-2.MPQ")), damaged);

    serve_live(kNext, "next", "v2", 11);
    auto switched = run();
    ASSERT_TRUE(switched.ok()) << switched.error().display_text();
    expect_folder(kNext);
    EXPECT_EQ(service_.requests("/game/next/Data/patch-2.MPQ").size(), 2u) << "fetched again";
    EXPECT_EQ(service_.requests("/game/next/Data/patch.MPQ").size(), 1u) << "moved in";
    EXPECT_FALSE(fs::exists(stored(kNext.at("Data/patch-2.MPQ"))));
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "removed Data/old.MPQ, no longer published",
                           "Data/patch-2.MPQ: downloaded, not taken from the files fetched ahead: "
                           "its copy in the store was damaged"}));
}

TEST_F(FetchAhead, AnnouncementsThatDoNotApplyAreIgnoredWithOneLine) {
    const struct {
        const char* name;
        nlohmann::json terms;
        std::initializer_list<const TestKey*> keys;
        const char* line;  // what the line holds
        bool store_kept;   // a file fetched ahead earlier stays
    } cases[] = {
        {"its time has passed", {{"activatesAtUtc", "2027-01-05T11:59:59Z"}}, {&publisher()},
         "v2 was to apply at 2027-01-05T11:59:59Z, which has passed", true},
        {"no activation time", {{"activatesAtUtc", 7}}, {&publisher()},
         "member \"activatesAtUtc\" must be an RFC 3339 time", true},
        {"expired", {{"expiresAtUtc", "2027-01-05T00:00:00Z"}}, {&publisher()}, "expired at", true},
        {"signed by a stranger", {}, {&stranger()}, "version.next.json", true},
        {"the release in use", {{"version", "v1"}}, {&publisher()},
         "announces v1, which is not newer than v1", false},
        {"past its time and older than the live release",
         {{"sequence", 9}, {"activatesAtUtc", "2027-01-05T11:59:59Z"}}, {&publisher()},
         "announces v2, which is not newer than v1", false},
        {"past its time and no newer than the live release",
         {{"sequence", 10}, {"activatesAtUtc", "2027-01-05T11:59:59Z"}}, {&publisher()},
         "announces v2, which is not newer than v1", false},
        {"no sequence", {{"sequence", nullptr}}, {&publisher()}, "member \"sequence\"", true},
    };
    serve_live(kLive, "files", "v1");
    for (const auto& c : cases) {
        fs::remove_all(game_);
        announce({}, {&publisher()});
        auto live = run();
        ASSERT_TRUE(live.ok()) << c.name;
        ASSERT_TRUE(ahead(*live).has_value()) << c.name;
        const std::size_t fetched = service_.requests("/game/next/Data/patch.MPQ").size();
        const std::string state = read_bytes(game_ / ".launcher-state.json");
        notes_.clear();

        announce(c.terms, c.keys);
        EXPECT_FALSE(ahead(*live).has_value()) << c.name;
        const auto lines = notes();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << c.name << ": " << lines[0];
        EXPECT_EQ(service_.requests("/game/next/Data/patch.MPQ").size(), fetched) << c.name;
        EXPECT_EQ(fs::exists(stored(kNext.at("Data/patch.MPQ"))), c.store_kept) << c.name;
        EXPECT_EQ(read_bytes(game_ / ".launcher-state.json"), state) << c.name;
        expect_folder(kLive);
    }
}

// The live manifest signed again before the switch (renewed, or a hotfix of
// the same release) takes a sequence above the announcement's: the
// announcement still stands, and so does its store.
TEST_F(FetchAhead, LiveManifestSignedAgainLeavesTheAnnouncementStanding) {
    serve_live(kLive, "files", "v1");
    announce();
    auto live = run();
    ASSERT_TRUE(live.ok()) << live.error().display_text();
    ASSERT_TRUE(ahead(*live).has_value()) << ::testing::PrintToString(notes());

    for (const std::uint64_t sequence : {12u, 1'798'000'000u}) {
        SCOPED_TRACE(sequence);
        serve_live(kLive, "files", "v1", sequence);
        auto renewed = run();
        ASSERT_TRUE(renewed.ok()) << renewed.error().display_text();
        const auto next = ahead(*renewed);
        ASSERT_TRUE(next.has_value()) << ::testing::PrintToString(notes());
        EXPECT_EQ(next->version, "v2");
        EXPECT_EQ(next->fetched, 0u);
        EXPECT_EQ(read_bytes(stored(kNext.at("Data/patch-2.MPQ"))), kNext.at("Data/patch-2.MPQ"));
        EXPECT_EQ(notes(), std::vector<std::string>{});
    }
}

TEST_F(FetchAhead, NoAnnouncementIsOneMoreRequestAndNothingElse) {
    serve_live(kLive, "files", "v1");
    auto live = run();
    ASSERT_TRUE(live.ok());
    const std::size_t requests_of_the_run = requests();
    const std::string state = read_bytes(game_ / ".launcher-state.json");
    std::vector<fs::path> entries;
    for (const auto& e : fs::recursive_directory_iterator(game_)) entries.push_back(e.path());

    EXPECT_FALSE(ahead(*live).has_value());
    EXPECT_EQ(requests(), requests_of_the_run + 1);
    EXPECT_EQ(service_.requests("/game/version.next.json").size(), 1u);
    EXPECT_TRUE(service_.requests("/game/version.next.json.sig").empty());
    EXPECT_EQ(notes(), std::vector<std::string>{});
    EXPECT_EQ(read_bytes(game_ / ".launcher-state.json"), state);
    std::vector<fs::path> after;
    for (const auto& e : fs::recursive_directory_iterator(game_)) after.push_back(e.path());
    EXPECT_EQ(after, entries);

    // An announcement withdrawn after its files were fetched takes the store with it.
    announce();
    ASSERT_TRUE(ahead(*live).has_value());
    service_.put("/game/version.next.json.gone", "");
    FakeService::Handler not_found = [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
    };
    service_.route("/game/version.next.json", not_found);
    EXPECT_FALSE(ahead(*live).has_value());
    EXPECT_FALSE(fs::exists(game_ / ".launcher-next"));
}

namespace {

// The game folder on a small file system of its own (a 6 MiB tmpfs), where
// the test may mount one; skipped with the reason otherwise.
class FetchAheadOnASmallDisk : public FetchAhead {
  protected:
    void SetUp() override {
        fs::create_directories(game_);
#ifdef __linux__
        if (::mount("tmpfs", game_.c_str(), "tmpfs", 0, "size=6291456") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
#else
        GTEST_SKIP() << "a small file system of its own is mounted on Linux only";
#endif
    }
    void TearDown() override {
#ifdef __linux__
        if (mounted_) ::umount2(game_.c_str(), MNT_DETACH);
#endif
    }
    bool mounted_ = false;
};

}  // namespace

// The live release takes about 5 MiB of the 6: the next one's 3.6 MiB of new
// content does not fit beside it, and is not fetched; once the switch moves
// it in, it needs no room of its own.
TEST_F(FetchAheadOnASmallDisk, StoreThatWouldNotFitIsNotFetched) {
    serve_live(kLive, "files", "v1");
    announce();
    auto live = run();
    ASSERT_TRUE(live.ok()) << live.error().display_text();
    EXPECT_FALSE(ahead(*live).has_value());
    const auto lines = notes();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("v2 is not fetched ahead: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("not enough disk space"), std::string::npos) << lines[0];
    EXPECT_TRUE(service_.requests("/game/next/Data/patch-2.MPQ").empty());
    expect_folder(kLive);
}

// Two entries of one content share its stored file: the first moves it in,
// the second is downloaded without a word. A partial download of a file that
// is moved in goes.
TEST_F(FetchAhead, ContentAtTwoPathsAndAPartialFileBeside) {
    Files next = kNext;
    next["Data/patch-2 copy.MPQ"] = kNext.at("Data/patch-2.MPQ");
    serve_live(kLive, "files", "v1");
    serve("version.next.json",
          publish(next, "next", "v2",
                  {{"sequence", 11}, {"activatesAtUtc", "2027-01-10T18:00:00Z"}}),
          {&publisher()});
    auto live = run();
    ASSERT_TRUE(live.ok());
    auto ready = ahead(*live);
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->files, 3u) << "the same content once";
    write_bytes(game_ / "Data/patch.MPQ.part", "an earlier try");

    serve_live(next, "next", "v2", 11);
    auto switched = run();
    ASSERT_TRUE(switched.ok()) << switched.error().display_text();
    expect_folder(next);
    EXPECT_FALSE(fs::exists(game_ / "Data/patch.MPQ.part"));
    EXPECT_EQ(service_.requests("/game/next/Data/patch-2.MPQ").size() +
                  service_.requests("/game/next/Data/patch-2 copy.MPQ").size(),
              2u);
    EXPECT_EQ(notes(), std::vector<std::string>{"removed Data/old.MPQ, no longer published"});
}
