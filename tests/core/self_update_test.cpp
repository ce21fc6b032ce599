/*
 * Checks the launcher's self-update from its parts to the whole step: reading versions, finding
 * and parsing the record, choosing this platform's entry, checking signatures, replacing the
 * executable. The pure functions are driven by tables of inputs and expected results. The whole
 * step runs against a local fake service and a temporary folder: a test arranges what the service
 * publishes, calls run(), then compares the report, the files on disk and the requests the service
 * saw. Rows of such a table share one fixture, so what an earlier row served stays until a later
 * one replaces it.
 */
#include "core/self_update/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/files/state.h"
#include "core/self_update/launcher_record.h"
#include "core/trust/ed25519.h"
#include "core/trust/signed_document.h"
#include "support/test_keys.h"
#include "core/self_update/version.h"
#include "support/fake_service.h"
#include "support/http_test_support.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"
#include "support/sha256_hex.h"

using namespace dunmarr;
using namespace dunmarr::test;
namespace fs = std::filesystem;

namespace {

// Gives the second spelling of a hex hash for the own-executable test. The cast to unsigned char
// matters because toupper is undefined for negative values other than EOF, which a plain char can
// hold.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ParseVersion, ReadsDottedUnsignedNumbers) {
    using V = std::vector<std::uint64_t>;
    // Leading lowercase v's are dropped, however many, and each piece may carry one plus sign.
    // Pieces are 64-bit: 18446744073709551615 is the largest that fits, and one more gives nullopt
    // instead of wrapping round to 0. An empty piece, as in "0..2" or "0.2.", makes the whole text
    // unreadable rather than counting as zero.
    const struct {
        const char* text;
        std::optional<V> expected;
    } cases[] = {
        {"0.1.1", V{0, 1, 1}},
        {"0.2", V{0, 2}},
        {"v0.1.1", V{0, 1, 1}},
        {"vvv1.0", V{1, 0}},
        {"+1.+2", V{1, 2}},
        {"18446744073709551615", V{18446744073709551615ull}},
        {"18446744073709551616", std::nullopt},
        {"V0.2", std::nullopt},
        {"0.2-beta", std::nullopt},
        {" 0.2", std::nullopt},
        {"0.2 ", std::nullopt},
        {"0.2.", std::nullopt},
        {"0..2", std::nullopt},
        {".1", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"0x10", std::nullopt},
    };
    // The quotes in the message make a leading or trailing space visible when a row fails.
    for (const auto& c : cases)
        EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IsNewerVersion, ComparesPiecesAsNumbersAndLongerPrefixWins) {
    const struct {
        const char* published;
        const char* current;
        bool newer;
    } cases[] = {
        {"0.1.1", "0.1.0", true},   {"0.2", "0.1.0", true},       {"1.0.0", "0.1.0", true},
        {"0.1.0.1", "0.1.0", true}, {"v0.1.1", "0.1.0", true},    {"vv0.2", "0.1.0", true},
        {"0.10.0", "0.9.0", true},  {"0.9.0", "0.10.0", false},   {"0.1.0", "0.1.0", false},
        {"v0.1.0", "0.1.0", false}, {"0.1", "0.1.0", false},      {"0.0.9", "0.1.0", false},
        {"V0.2", "0.1.0", false},   {"0.2-beta", "0.1.0", false}, {" 0.2", "0.1.0", false},
        {"0.2.", "0.1.0", false},   {"0..2", "0.1.0", false},     {"", "0.1.0", false},
        {"0.2", "bad", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_newer_version(c.published, c.current), c.newer)
            << '"' << c.published << "\" over " << c.current;
}

// The last path segment is swapped for launcher.json and the host and port are kept. A manifest
// address ending in a slash just gains the name, a query or fragment is dropped, and an address
// without a path gets "/launcher.json".
TEST(LauncherRecordUrl, SitsNextToTheManifest) {
    const struct {
        const char* manifest;
        const char* record;
    } cases[] = {
        {"http://h/launcher/Dunmarr/version.json", "http://h/launcher/Dunmarr/launcher.json"},
        {"http://h/launcher/Dunmarr/", "http://h/launcher/Dunmarr/launcher.json"},
        {"https://h:8/a/v.json?x=1#f", "https://h:8/a/launcher.json"},
        {"http://h", "http://h/launcher.json"},
    };
    for (const auto& c : cases) {
        auto url = launcher_record_url(boost::urls::url_view(c.manifest));
        ASSERT_TRUE(url.ok()) << c.manifest;
        EXPECT_EQ(url->buffer(), c.record) << c.manifest;
    }
}

// The repeated "a" sits inside an unknown member and does no harm, while a repeated member that
// the parser reads is refused by the next test. This leaves room for new members in a record
// without breaking launchers already installed.
TEST(ParseLauncherInfo, ReadsEntriesAndSkipsUnknownMembers) {
    auto info = parse_launcher_info(R"({"version":"0.2","extra":[1,{"a":1,"a":2}],
        "files":{"linux-x64":{"path":"bin/l","size":5,"hash":"AB","signature":"cd","x":1},
                 "windows-x64":{"path":"w.exe","size":0,"hash":"ef"}}})");
    ASSERT_TRUE(info.ok()) << info.error().display_text();
    EXPECT_EQ(info->version, "0.2");
    ASSERT_EQ(info->files.size(), 2u);
    // The hash keeps the case it was written in. An entry without a signature reads as one with an
    // empty signature, as the Windows entry shows.
    EXPECT_EQ(info->files.at("linux-x64"), (LauncherEntry{{"bin/l", 5, "AB"}, "cd"}));
    EXPECT_EQ(info->files.at("windows-x64"), (LauncherEntry{{"w.exe", 0, "ef"}, ""}));
    // What the publishing tool writes reads back the same.
    auto again = parse_launcher_info(launcher_info_json(*info));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *info);
}

TEST(ParseLauncherInfo, RefusesMalformedRecords) {
    // The smallest valid record, 26 bytes. Padded with spaces it stays valid JSON, so in the size
    // checks only the length decides.
    const std::string record = R"({"version":"1","files":{}})";
    // A row passes when the error starts with its message, so the empty one for "not json" pins
    // just the common prefix. The depth rows both reach 65 levels: the first with 65 arrays, the
    // second with 64 arrays inside the record's own object, which shows that unknown members count
    // towards the limit too.
    const struct {
        const char* name;
        std::string text;
        const char* message;  // after "invalid manifest: launcher.json: "
    } cases[] = {
        {"not json", "{", ""},
        {"array", "[]", "the record must be a JSON object"},
        {"no version", R"({"files":{}})", "missing member \"version\""},
        {"no files", R"({"version":"1"})", "missing member \"files\""},
        {"files array", R"({"version":"1","files":[]})", "member \"files\" must be an object"},
        {"version number", R"({"version":1,"files":{}})", "member \"version\" must be a string"},
        {"twice", R"({"version":"1","version":"2","files":{}})", "duplicate member"},
        {"entry twice",
         R"({"version":"1","files":{"k":{"path":"a","path":"b","size":1,"hash":""}}})",
         "duplicate member"},
        {"negative size", R"({"version":"1","files":{"k":{"path":"a","size":-1,"hash":""}}})",
         "member \"size\" in files.k must be a non-negative integer"},
        {"no hash", R"({"version":"1","files":{"k":{"path":"a","size":1}}})",
         "missing member \"hash\" in files.k"},
        {"signature number",
         R"({"version":"1","files":{"k":{"path":"a","size":1,"hash":"","signature":1}}})",
         "member \"signature\" in files.k must be a string"},
        // A tree of nested arrays cost some hundred times the bytes of the text.
        {"nested deeply", std::string(65, '[') + std::string(65, ']'),
         "nested deeper than 64 levels"},
        {"nested deeply in an unknown member",
         R"({"version":"1","files":{},"x":)" + std::string(64, '[') + std::string(64, ']') + "}",
         "nested deeper than 64 levels"},
        {"over the size a record takes",
         record + std::string(kMaxLauncherRecordBytes + 1 - record.size(), ' '),
         "larger than 65536 bytes"},
    };
    // The limit is inclusive: 26 bytes plus 65510 spaces is exactly 65536 and still parses, while
    // the table's last row is one byte longer and is refused.
    const std::string at_the_cap =
        record + std::string(kMaxLauncherRecordBytes - record.size(), ' ');
    EXPECT_TRUE(parse_launcher_info(at_the_cap).ok());
    for (const auto& c : cases) {
        auto info = parse_launcher_info(c.text);
        // ASSERT rather than EXPECT, because the next line reads the error, which a successful
        // result does not have.
        ASSERT_FALSE(info.ok()) << c.name;
        const std::string text = info.error().display_text();
        EXPECT_TRUE(text.starts_with(std::string("invalid manifest: launcher.json: ") + c.message))
            << c.name << ": " << text;
    }
}

// Works on a record held in memory, so no service is needed. A test edits info first and then
// calls check(), which reads it afresh on each call against a running version of 0.1.0.
class CheckLauncherUpdate : public ::testing::Test {
  protected:
    const boost::urls::url record{"http://h/launcher/Dunmarr/launcher.json"};
    LauncherInfo info{"0.2.0",
                      {{"linux-x64", {{"bin/launcher", 3, "aa"}, ""}},
                       {"windows-x64", {{"DunMarr.exe", 4, "bb"}, ""}}}};

    UpdateResult<std::optional<LauncherUpdate>> check(std::string_view key = "linux-x64") {
        return check_launcher_update(info, record, key, "0.1.0");
    }
};

TEST_F(CheckLauncherUpdate, PicksThisPlatformsEntry) {
    for (const char* key : {"linux-x64", "windows-x64"}) {
        auto update = check(key);
        // Two questions in one: ok() says the record could be judged, and the inner optional says
        // there is something to install. Both must hold before the update is dereferenced.
        ASSERT_TRUE(update.ok() && *update) << key;
        EXPECT_EQ((*update)->entry, info.files.at(key));
        EXPECT_EQ((*update)->version, "0.2.0");
    }
    // The entry's path is resolved against the folder that holds launcher.json, so the record's
    // own file name does not appear in the result.
    EXPECT_EQ((*check())->url.buffer(), "http://h/launcher/Dunmarr/bin/launcher");
}

// A platform without an entry and an equal version are both a success holding an empty optional,
// not an error, so callers can stay silent about them. The version is compared before the path is
// checked, which is why the unusable ".." goes unnoticed here.
TEST_F(CheckLauncherUpdate, NothingNewerOrNoEntryIsNoUpdate) {
    auto none = check("macos-arm64");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
    info.version = "0.1.0";
    info.files["linux-x64"].file.path = "..";  // not even looked at
    auto same = check();
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(*same);
}

// Slashes stay separators while the characters within a segment are escaped: a space becomes %20,
// # becomes %23 and % becomes %25. Left as it is, the # would start a fragment and cut the file
// name short.
TEST_F(CheckLauncherUpdate, EncodesEachSegmentOfThePath) {
    info.files["linux-x64"].file.path = "new builds/Dun Marr#%.bin";
    auto update = check();
    ASSERT_TRUE(update.ok() && *update);
    EXPECT_EQ((*update)->url.buffer(),
              "http://h/launcher/Dunmarr/new%20builds/Dun%20Marr%23%25.bin");
}

TEST_F(CheckLauncherUpdate, RefusesPathsOutsideTheRecordsFolder) {
    // Covers the empty path, dot segments even where they come after a folder, absolute paths,
    // drive letters with and without a slash, backslashes, full and host-relative addresses, and
    // an empty segment. Each is an error rather than "no update", so a wrongly published record
    // gets noticed.
    for (const char* path :
         {"", "../launcher", "bin/../../x", "/etc/passwd", "C:/launcher.exe", "C:launcher.exe",
          "bin\\launcher", "http://evil/l", "//evil/l", "./launcher", "bin//launcher"}) {
        info.files["linux-x64"].file.path = path;
        auto update = check();
        ASSERT_FALSE(update.ok()) << path;
        EXPECT_TRUE(update.error().display_text().starts_with("invalid manifest: path "))
            << update.error().display_text();
    }
}

// A running launcher stand-in, a game folder and a service that publishes a record.
class UpdateLauncher : public ::testing::Test {
  public:  // the tables' rows arrange the fixture
    // Must stay declared before game and exe: members are initialised in declaration order, and
    // both paths are built from it.
    TempDir dir;
    FakeService service;
    RecordedWaits waits;
    const fs::path game = dir / "game";
    const fs::path exe = dir / "app" / "dunmarr-launcher";
    std::string new_launcher;
    std::vector<ProgressEvent> events;
    // Counts calls of the first hook since the fixture was built. It is not reset between runs
    // unless a test does so.
    int found = 0;
    const TestKey key;  // the publisher's
    // How long the record may take to arrive, handed to the step by run(). The trickle test lowers
    // it to keep its own wait short.
    std::chrono::milliseconds record_time{std::chrono::seconds(30)};

    // Leaves a complete update on offer, so a test that arranges nothing gets a successful one.
    // The mode 0750 is set explicitly to give the replacement test known bits to look for
    // afterwards. The script has to be built before publish(), which takes its size and hash from
    // it.
    void SetUp() override {
        fs::create_directories(game);
        dir.write("app/dunmarr-launcher", "old launcher", true);
        ::chmod(exe.c_str(), 0750);
        // The new launcher records how it was started.
        new_launcher = "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"$(pwd)\" >>\"" +
                       (dir / "started.txt").string() + "\"\n";
        service.put("/launcher/Dunmarr/bin/dunmarr-launcher", new_launcher);
        publish("0.2.0", "bin/dunmarr-launcher", sha256_hex(new_launcher));
    }

    // Serves a signed record for both platforms. The Linux entry always states the size of
    // new_launcher, whatever path and hash are passed, so a test that wants another size has to
    // write the record itself.
    void publish(const std::string& version, const std::string& path, const std::string& hash,
                 std::uint64_t sequence = 1, std::optional<std::string> expires = std::nullopt) {
        LauncherInfo info{version,
                          {{"linux-x64", {{path, new_launcher.size(), hash}, ""}},
                           {"windows-x64", {{"bin/DunMarr.exe", 2, std::string(64, 'a')}, ""}}},
                          sequence,
                          std::move(expires)};
        serve_record(launcher_info_json(info));
    }
    // The record's bytes with the publisher's signature beside them.
    void serve_record(const std::string& bytes) {
        // Both documents are replaced together, so the signature matches the bytes being served. A
        // test that puts launcher.json directly leaves the earlier signature in place.
        service.put("/launcher/Dunmarr/launcher.json", bytes);
        service.put("/launcher/Dunmarr/launcher.json.sig", signature_document(bytes, {&key}));
    }

    // The usual case: the publisher's key is the single trusted one.
    SelfUpdateReport run(std::stop_token stop = {}) { return run({key.public_key}, stop); }
    SelfUpdateReport run(std::vector<std::string> trusted_keys, std::stop_token stop = {}) {
        SelfUpdateOptions options;
        options.manifest_url = service.url("/launcher/Dunmarr/version.json");
        options.game_dir = game;
        options.executable = exe;
        options.platform_key = "linux-x64";
        options.current_version = "0.1.0";
        options.trusted_keys = std::move(trusted_keys);
        options.state_folder = dir / "state";
        options.retry_wait = waits.wait();
        options.record_time = record_time;
        SelfUpdateHooks hooks{[this] { ++found; },
                              [this](ProgressEvent e) { events.push_back(std::move(e)); }};
        return update_launcher(*test::quick_update_client(), options, hooks, stop);
    }

    // Counts requests for the published executable's usual path, whether or not they succeeded.
    // Zero therefore means it was not even asked for.
    std::size_t downloads() const {
        return service.requests("/launcher/Dunmarr/bin/dunmarr-launcher").size();
    }
    // The new launcher runs as its own process and may write its line after run() has returned, so
    // this polls: 200 tries 25 ms apart, about 5 seconds, then an empty string.
    std::string started() const {
        for (int i = 0; i < 200; ++i) {
            if (auto text = read_bytes(dir / "started.txt"); !text.empty()) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return {};
    }
    // The state after a run that stopped before installing: the old bytes are in place, no staging
    // file is left in the game folder, and the hook has not fired. As found adds up over runs,
    // this also catches a call made by an earlier row.
    void expect_untouched() const {
        EXPECT_EQ(read_bytes(exe), "old launcher");
        EXPECT_FALSE(fs::exists(game / ".launcher-update"));
        EXPECT_EQ(found, 0);
    }
};

TEST_F(UpdateLauncher, ReplacesTheExecutableAndStartsItWithUpdated) {
    const auto report = run();
    EXPECT_EQ(report.outcome, SelfUpdateOutcome::Restarting);
    // The text after << is evaluated only when the check fails, so the optional is not
    // dereferenced while it is empty.
    EXPECT_FALSE(report.failure) << *report.failure;
    EXPECT_EQ(read_bytes(exe), new_launcher);
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky. The new file has to take over the 0750 from SetUp, or an update could change who may
    // run the launcher.
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "the running executable's permission bits";
    EXPECT_FALSE(fs::exists(game / ".launcher-update"));
    EXPECT_FALSE(fs::exists(game / ".launcher-update.part"));
    // The script prints its arguments, a bar and its working directory, so this pins both:
    // --updated is the sole argument, and the new launcher starts in the game folder.
    EXPECT_EQ(started(), "--updated|" + game.string() + "\n");
    EXPECT_EQ(found, 1);
    ASSERT_FALSE(events.empty());
    // std::get throws if the last event is of another kind, so this also requires the sequence to
    // end with a download event, whose byte counts must have reached the total.
    const auto& last = std::get<ProgressEvent::Downloading>(events.back().detail);
    EXPECT_EQ(last.bytes_done, new_launcher.size());
    EXPECT_EQ(last.bytes_total, new_launcher.size());
    EXPECT_EQ(last.file_total, 1u);
    const auto record = service.requests("/launcher/Dunmarr/launcher.json");
    ASSERT_EQ(record.size(), 1u);
    // no-cache makes caches check with the server before they reuse a stored copy, so a newly
    // published record is not hidden behind an old one.
    EXPECT_EQ(record[0].get("Cache-Control"), "no-cache");
}

TEST_F(UpdateLauncher, QuietWhenThereIsNothingToDo) {
    const struct {
        const char* name;
        std::function<void(UpdateLauncher&)> arrange;
    } cases[] = {
        {"no record (404)",
         [](UpdateLauncher& t) {
             // A missing record is a normal state and stays silent. A 404 for the signature or for
             // the executable that a record names is a failure, as later tables show.
             t.service.route("/launcher/Dunmarr/launcher.json",
                             [](const auto&, auto& res) { res.status = 404; });
         }},
        {"same version",
         [](UpdateLauncher& t) { t.publish("0.1.0", "bin/dunmarr-launcher", "x"); }},
        {"older version", [](UpdateLauncher& t) { t.publish("0.0.9", "x", "x"); }},
        {"unreadable version", [](UpdateLauncher& t) { t.publish("0.2-beta", "x", "x"); }},
        {"no entry for this platform",
         [](UpdateLauncher& t) {
             // Written by hand because publish() always adds a linux-x64 entry. Version 9 is above
             // the running 0.1.0, so the version is not what holds the update back, and the
             // sequence is there because a signed record needs one.
             t.serve_record(
                 R"({"version":"9","sequence":1,)"
                 R"("files":{"windows-x64":{"path":"a","size":1,"hash":"b"}}})");
         }},
    };
    for (const auto& c : cases) {
        c.arrange(*this);
        const auto report = run();
        EXPECT_EQ(report.outcome, SelfUpdateOutcome::Continue) << c.name;
        EXPECT_FALSE(report.failure) << c.name << ": " << *report.failure;
        EXPECT_EQ(downloads(), 0u) << c.name;
        expect_untouched();
    }
}

TEST_F(UpdateLauncher, FailuresAreOneTextAndTheLauncherStays) {
    // Texts are compared by their start, since the rest can vary from run to run: the HTTP 500 row
    // stops just before the service's port number.
    const struct {
        const char* name;
        std::function<void(UpdateLauncher&)> arrange;
        const char* failure;  // the start of the text
    } cases[] = {
        {"server error after retries",
         [](UpdateLauncher& t) {
             // One fault for each attempt the step makes. With fewer, a retry would reach the good
             // record from SetUp and the update would go through.
             t.service.fail(
                 "/launcher/Dunmarr/launcher.json",
                 {Fault::http_status(500), Fault::http_status(500), Fault::http_status(500)});
         },
         "HTTP 500 for http://127.0.0.1:"},
        {"not JSON",
         [](UpdateLauncher& t) { t.serve_record("<html>"); },
         "invalid manifest: launcher.json: "},
        // A record of 64 MiB of nested arrays took gigabytes as a tree: a
        // record larger than 64 KiB is not even fetched whole.
        {"record too large",
         [](UpdateLauncher& t) {
             // Half a mebibyte of opening and as much of closing brackets, 1 MiB in all against a
             // limit of 65536 bytes. The signature served beside it belongs to the previous row's
             // bytes, but the size error comes first, as the expected text shows.
             t.service.put("/launcher/Dunmarr/launcher.json",
                           std::string(1 << 19, '[') + std::string(1 << 19, ']'));
         },
         "network error: response larger than 65536 bytes"},
        {"hostile path", [](UpdateLauncher& t) { t.publish("0.2.0", "../../etc/passwd", "x"); },
         "invalid manifest: path ../../etc/passwd is not a plain relative path"},
        {"drive letter", [](UpdateLauncher& t) { t.publish("0.2.0", "C:/x.exe", "x"); },
         "invalid manifest: path C:/x.exe contains a forbidden character"},
        {"hash mismatch",
         [](UpdateLauncher& t) {
             // A hash of the right form that does not fit the file, so the download takes place
             // and is refused afterwards.
             t.publish("0.2.0", "bin/dunmarr-launcher", std::string(64, '0'));
         },
         ".launcher-update: downloaded file does not match"},
        {"missing executable",
         [](UpdateLauncher& t) { t.publish("0.2.0", "bin/gone", sha256_hex(t.new_launcher)); },
         "HTTP 404 for "},
    };
    for (const auto& c : cases) {
        c.arrange(*this);
        found = 0;
        const auto report = run();
        EXPECT_EQ(report.outcome, SelfUpdateOutcome::Continue) << c.name;
        ASSERT_TRUE(report.failure) << c.name;
        EXPECT_TRUE(report.failure->starts_with(c.failure)) << c.name << ": " << *report.failure;
        EXPECT_EQ(read_bytes(exe), "old launcher") << c.name;
        EXPECT_FALSE(fs::exists(game / ".launcher-update")) << c.name;
        // Read directly instead of through started(), which would wait its full 5 seconds in each
        // row where nothing is launched.
        EXPECT_TRUE(read_bytes(dir / "started.txt").empty()) << c.name;
        // A partial download left by one row must not carry over into the next. Removing a file
        // that does not exist is not an error.
        fs::remove(game / ".launcher-update.part");
    }
}

// The running launcher published under a higher version than it is: fetched,
// it would start as the same launcher, find itself offered again, and so at
// every start. Hashes in either case count as the same.
TEST_F(UpdateLauncher, NeverFetchesItsOwnExecutableAgain) {
    for (const std::string& hash : {sha256_hex("old launcher"), upper(sha256_hex("old launcher"))}) {
        // The service offers the very bytes that are already installed, while the record still
        // states new_launcher's size. The refusal thus rests on the hash alone and comes before
        // any download.
        service.put("/launcher/Dunmarr/bin/dunmarr-launcher", "old launcher");
        publish("0.2.0", "bin/dunmarr-launcher", hash);
        const auto report = run();
        EXPECT_EQ(report.outcome, SelfUpdateOutcome::Continue);
        ASSERT_TRUE(report.failure);
        EXPECT_TRUE(report.failure->starts_with(
            "launcher.json offers version 0.2.0 for this platform, but its executable is this "
            "launcher's own (the same SHA-256)"))
            << *report.failure;
        EXPECT_EQ(downloads(), 0u);
        expect_untouched();
    }
}

TEST_F(UpdateLauncher, ServerErrorsAreRetriedBeforeTheFailure) {
    service.fail("/launcher/Dunmarr/launcher.json",
                 {Fault::http_status(500), Fault::http_status(500), Fault::http_status(500)});
    const auto report = run();
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(service.requests("/launcher/Dunmarr/launcher.json").size(), 3u);
    // Three requests have two waits between them, the second longer than the first, and none
    // follows the last attempt.
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 2}));
    expect_untouched();
}

// A launcher.json that trickles (2 bytes a second, never silent, within the
// document pace's grace) holds the game update back only for the record's
// time, then the step gives up with its one line and the launcher stays.
TEST_F(UpdateLauncher, ATrickledRecordGivesUpAfterTheRecordTime) {
    // Each of the three attempts would trickle, so a retry cannot rescue the fetch and the time
    // limit has to end it.
    service.fail("/launcher/Dunmarr/launcher.json", std::vector<Fault>(3, Fault::trickle(2)));
    record_time = std::chrono::seconds(2);
    // Without the bound the step would take minutes: the stop ends the test instead.
    std::stop_source stop;
    // Declared after stop, so it is destroyed first and the thread cannot outlive the source it
    // uses. Its destructor requests a stop and joins, which cuts the 15-second sleep short once
    // the test is over.
    std::jthread guard([&](std::stop_token done) {
        if (platform::sleep_for(std::chrono::seconds(15), done)) stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto report = run(stop.get_token());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(report.outcome, SelfUpdateOutcome::Continue);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(*report.failure, "launcher.json did not arrive within 2 s");
    // The lower bound shows that the record was given its whole time, the upper one that the limit
    // covers all attempts together: three attempts of 2 seconds each would take 6.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(4));  // a busy machine adds some
    expect_untouched();
}

// Builds its options by hand because run() always fills in executable, which stays empty here. A
// trusted key is set and SetUp's newer record is on offer, yet without a path to replace nothing
// is fetched.
TEST_F(UpdateLauncher, UnknownExecutablePathDownloadsNothing) {
    SelfUpdateOptions options;
    options.manifest_url = service.url("/launcher/Dunmarr/version.json");
    options.game_dir = game;
    options.platform_key = "linux-x64";
    options.current_version = "0.1.0";
    options.trusted_keys = {key.public_key};
    const auto report = update_launcher(*test::quick_update_client(), options, {});
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(downloads(), 0u);
}

TEST(ApplyLauncherUpdate, AMissingStagingFileIsAnIoErrorAndTheExecutableStays) {
    TempDir dir;
    const fs::path exe = dir.write("launcher", "old", true);
    auto applied = apply_launcher_update(dir / ".launcher-update", exe);
    ASSERT_FALSE(applied.ok());
    const auto* io = applied.error().get_if<UpdateError::Io>();
    ASSERT_TRUE(io);
    // The error names the staging file and not the executable, which tells the reader which of the
    // two was missing.
    EXPECT_EQ(io->path, dir / ".launcher-update");
    EXPECT_EQ(read_bytes(exe), "old");
}

TEST(LauncherSignature, VerifiesOnlyTheSignedHashWithTheMatchingKey) {
    const TestKey key, other;
    const std::string hash = sha256_hex("launcher");
    auto signature = sign_launcher_hash(key.pem, hash);
    ASSERT_TRUE(signature.ok()) << signature.error().message;
    // An Ed25519 signature is 64 bytes, written here as 128 hex digits.
    EXPECT_EQ(signature->size(), 128u);
    EXPECT_TRUE(verify_launcher_signature(key.public_key, hash, *signature));
    EXPECT_FALSE(verify_launcher_signature(other.public_key, hash, *signature));
    EXPECT_FALSE(verify_launcher_signature(key.public_key, sha256_hex("other"), *signature));
    std::string flipped = *signature;
    // Swaps one digit for another valid one, so the text differs but is still well-formed hex and
    // is refused for its value. The calls below cover an empty signature and a key that is not
    // hex, which give false as well.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    EXPECT_FALSE(verify_launcher_signature(key.public_key, hash, flipped));
    EXPECT_FALSE(verify_launcher_signature(key.public_key, hash, ""));
    EXPECT_FALSE(verify_launcher_signature("zz", hash, *signature));
    EXPECT_FALSE(sign_launcher_hash("not a key", hash).ok());
}

// The whole record is signed: its version, sequence, expiry, platforms,
// sizes and hashes. A record the trusted keys do not vouch for, one without a
// sequence or past its expiry, or an older launcher served again, is refused
// before anything is downloaded.
TEST_F(UpdateLauncher, OnlyASignedNewerRecordIsTaken) {
    const TestKey other;
    // Unlike publish(), this returns the bytes without serving them and can leave the sequence
    // out, so each row can pair a record with a signature of its choice.
    const auto record = [&](const std::string& version, std::optional<std::uint64_t> sequence = 1,
                            std::optional<std::string> expires = std::nullopt) {
        LauncherInfo info{version,
                          {{"linux-x64",
                            {{"bin/dunmarr-launcher", new_launcher.size(), sha256_hex(new_launcher)},
                             ""}}},
                          sequence,
                          std::move(expires)};
        return launcher_info_json(info);
    };
    const std::string newer = record("0.2.0");
    std::string tampered = newer;
    // The replacement has the same length and leaves valid JSON, so nothing but the signature can
    // give the change away.
    tampered.replace(tampered.find("0.2.0"), 5, "0.3.0");
    const std::string unnumbered = record("0.2.0", std::nullopt);
    const std::string expired = record("0.2.0", 1, "2020-01-01T00:00:00Z");
    // The last two rows build their record twice, once to serve and once to sign. That works
    // because the same values give the same bytes, which a signature over the text depends on.
    const struct {
        const char* name;
        std::string record;
        std::optional<std::string> signature;  // nullopt: answered with 404
        std::string failure;                   // empty: none
    } cases[] = {
        {"no signature document", newer, std::nullopt,
         "launcher.json: no signature document: HTTP 404 for " +
             service.url("/launcher/Dunmarr/launcher.json.sig")},
        {"signed by another key", newer, signature_document(newer, {&other}),
         "launcher.json: not signed by a trusted key; signatures by " + key_id(other.public_key) +
             " (not trusted)"},
        {"version changed after signing", tampered, signature_document(newer, {&key}),
         "launcher.json: not signed by a trusted key; signatures by " + key_id(key.public_key) +
             " (does not verify)"},
        {"no sequence", unnumbered, signature_document(unnumbered, {&key}),
         "invalid manifest: launcher.json: member \"sequence\" must be a non-negative integer in "
         "a signed launcher record"},
        {"expired", expired, signature_document(expired, {&key}),
         "launcher.json: expired at 2020-01-01T00:00:00Z; this computer's clock says "},
        {"older version", record("0.0.9"), signature_document(record("0.0.9"), {&key}),
         "launcher.json: version 0.0.9 is older than the running launcher's 0.1.0"},
        {"same version", record("0.1.0"), signature_document(record("0.1.0"), {&key}), ""},
    };
    for (const auto& c : cases) {
        service.put("/launcher/Dunmarr/launcher.json", c.record);
        service.put("/launcher/Dunmarr/launcher.json.sig", c.signature.value_or(""));
        // A single fault is enough because a 404 is not retried. A second request would get the
        // empty document put just above and fail with another text.
        if (!c.signature)
            service.fail("/launcher/Dunmarr/launcher.json.sig", {test::Fault::http_status(404)});
        const auto report = run();
        EXPECT_EQ(report.outcome, SelfUpdateOutcome::Continue) << c.name;
        EXPECT_TRUE(report.failure.value_or("").starts_with(c.failure))
            << c.name << ": " << report.failure.value_or("");
        // Each text starts with the empty string, so for the row that expects no failure the check
        // above would pass whatever was reported. This one makes sure that a failure is present
        // exactly when the row names one.
        EXPECT_EQ(report.failure.has_value(), !c.failure.empty()) << c.name;
        EXPECT_EQ(downloads(), 0u) << c.name;
        expect_untouched();
    }

    // Signed by both keys of a rotation, one of them trusted: taken.
    service.put("/launcher/Dunmarr/launcher.json", newer);
    // One trusted signature is enough, and one by an unknown key beside it does no harm. The
    // sequence is 1 again, equal to that of the same-version row accepted just before: only a
    // lower one counts as a rollback.
    service.put("/launcher/Dunmarr/launcher.json.sig", signature_document(newer, {&other, &key}));
    const auto report = run();
    EXPECT_EQ(report.outcome, SelfUpdateOutcome::Restarting) << report.failure.value_or("");
    EXPECT_EQ(read_bytes(exe), new_launcher);
}

// A signed record, once taken, is not replayed: a lower sequence is refused
// like an older manifest, also after the state file is damaged; a state file
// deleted on purpose starts afresh.
TEST_F(UpdateLauncher, ARecordOfALowerSequenceIsARollback) {
    // The version equals the running one, so nothing is installed, yet the sequence 5 and the key
    // that vouched for it are remembered for this game folder.
    publish("0.1.0", "bin/dunmarr-launcher", sha256_hex(new_launcher), 5);
    ASSERT_FALSE(run().failure);
    EXPECT_EQ(load_state(game).signed_launcher, (SignedRecord{5, {key.public_key}}));

    const std::string refused =
        "launcher.json: sequence 4 is lower than 5, which this game folder accepted before";
    // The version is higher but the sequence is lower, so a newer version number does not make up
    // for an older record.
    publish("0.2.0", "bin/dunmarr-launcher", sha256_hex(new_launcher), 4);
    EXPECT_EQ(run().failure, refused);
    // A stray closing brace at the end makes the file invalid JSON. The refusal must still name 5,
    // so the damage may not be treated as a first run.
    std::ofstream(game / ".launcher-state.json", std::ios::app) << '}';
    EXPECT_EQ(run().failure, refused) << "a damaged state file forgets nothing";
    EXPECT_EQ(downloads(), 0u);
    expect_untouched();

    // The record of sequence 4 is still being served. With the state file gone there is no 5 to
    // compare it with, so the very same bytes are now installed.
    fs::remove(game / ".launcher-state.json");
    const auto afresh = run();
    EXPECT_EQ(afresh.outcome, SelfUpdateOutcome::Restarting) << afresh.failure.value_or("");
}

// Without a key nothing downloaded may name what runs: no request at all, one
// line, and the game update goes on.
TEST_F(UpdateLauncher, WithoutATrustedKeyTheLauncherDoesNotUpdateItself) {
    // The type is written out because a bare {} would fit the stop token of the other overload
    // just as well.
    const auto report = run(std::vector<std::string>{});
    EXPECT_EQ(report.outcome, SelfUpdateOutcome::Continue);
    EXPECT_EQ(report.failure, "this launcher trusts no signing key, so it does not update itself "
                              "(a build for development; see DUNMARR_TRUSTED_KEYS)");
    // The check for keys comes before any network use: not even the record is requested, although
    // SetUp has a valid update waiting.
    EXPECT_EQ(service.requests("/launcher/Dunmarr/launcher.json").size(), 0u);
    EXPECT_EQ(downloads(), 0u);
    expect_untouched();
}

}  // namespace
