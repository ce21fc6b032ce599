// The game folder's own settings file: what is read, what is refused, what
// survives being written back, and files that must not stop or hang the reader.
#include "core/settings/local_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/constants.h"
#include "core/text/diagnostic.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace dunmarr;
using nlohmann::json;

TEST(LocalSettings, ValidDocumentsAndTheirSettings) {
    struct Case {
        const char* text;
        std::uint64_t rate;
        unsigned parallel;
        const char* language;
    };
    // Members left out keep their defaults: rate 0, one download, no language. 1099511627776 is
    // 2^40, the highest rate accepted; one more is refused in the next test. A rate of 0 is valid
    // although small rates such as 1000 are not.
    const Case cases[] = {
        {"{}", 0, 1, ""},
        {"  {}\n", 0, 1, ""},
        {R"({"downloadRateLimit": 5000000, "parallelDownloads": 4, "language": "fr"})", 5000000, 4, "fr"},
        {R"({"downloadRateLimit": 0, "parallelDownloads": 8, "language": ""})", 0, 8, ""},
        {R"({"downloadRateLimit": 65536, "parallelDownloads": 1})", 65536, 1, ""},
        {R"({"downloadRateLimit": 1099511627776})", std::uint64_t{1} << 40, 1, ""},
        // A language this launcher has no texts for is kept, not refused.
        {R"({"language": "pt-BR"})", 0, 1, "pt-BR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto settings = parse_local_settings(c.text);
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->rate_limit, c.rate);
        EXPECT_EQ(settings->parallel_downloads, c.parallel);
        EXPECT_EQ(settings->language, c.language);
    }
}

TEST(LocalSettings, InvalidDocumentsAreRefusedWithTheReason) {
    // These 33 arrays sit inside the document's object, so the text is 34 levels deep.
    const std::string deep = std::string(33, '[') + std::string(33, ']');
    // The second value is a part of the message to look for: the member's name where its value is
    // at fault, otherwise the kind of fault. The values 0 and 9 lie just outside the accepted 1 to
    // 8, and 1099511627777 is 2^40 + 1. The number 1e0 equals one but is refused, because a count
    // has to be written as a plain integer.
    const std::pair<std::string, const char*> cases[] = {
        {"", "parse error"},
        {"[]", "not a JSON object"},
        {"{} {}", "parse error"},
        {R"({"parallelDownloads": "4"})", "parallelDownloads"},
        {R"({"parallelDownloads": 0})", "parallelDownloads"},
        {R"({"parallelDownloads": 9})", "parallelDownloads"},
        {R"({"parallelDownloads": -1})", "parallelDownloads"},
        {R"({"parallelDownloads": 2.5})", "parallelDownloads"},
        {R"({"parallelDownloads": 1e0})", "parallelDownloads"},
        {R"({"parallelDownloads": 99999999999999999999999})", "parallelDownloads"},
        {R"({"downloadRateLimit": 1000})", "downloadRateLimit"},
        {R"({"downloadRateLimit": 1099511627777})", "downloadRateLimit"},
        {R"({"downloadRateLimit": null})", "downloadRateLimit"},
        {R"({"downloadRateLimit": true})", "downloadRateLimit"},
        {R"({"language": 1})", "language"},
        {R"({"language": "fr\"; rm -rf"})", "language"},
        {R"({"language": "fr", "language": "pl"})", "duplicate member"},
        {"{\"language\": \"\xc3\"}", "parse error"},           // invalid UTF-8
        {"{\"other\": \"\xff\xfe\"}", "parse error"},          // also in a member not read
        {"{\"x\": " + deep + "}", "nested too deeply"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        const auto settings = parse_local_settings(text);
        ASSERT_FALSE(settings);
        EXPECT_NE(settings.error().find(reason), std::string::npos) << settings.error();
    }
}

TEST(LocalSettings, MembersOfANewerLauncherSurviveBeingWrittenBack) {
    const auto read = parse_local_settings(
        R"({"parallelDownloads": 2, "theme": "dark", "window": {"x": 10, "pinned": [true, null]}})");
    ASSERT_TRUE(read) << read.error();
    // The copy carries the members the launcher does not know along with the known ones. Changing
    // fields on it, instead of on a fresh LocalSettings, is what keeps "theme" and "window".
    LocalSettings changed = *read;
    changed.rate_limit = 2'000'000;
    changed.language = "pl";
    const std::string written = local_settings_json(changed);
    const json document = json::parse(written);
    EXPECT_EQ(document["theme"], "dark");
    // Compared as JSON values, so spacing and the order of members in the written text do not
    // matter.
    EXPECT_EQ(document["window"], json::parse(R"({"x": 10, "pinned": [true, null]})"));
    EXPECT_EQ(document["downloadRateLimit"], 2'000'000);
    EXPECT_EQ(document["parallelDownloads"], 2);
    EXPECT_EQ(document["language"], "pl");
    const auto again = parse_local_settings(written);
    ASSERT_TRUE(again) << again.error();
    // Reading the written text gives the changed settings again as a whole, not only the fields
    // checked above.
    EXPECT_EQ(*again, changed);
}

TEST(LocalSettings, FileIsReadAndWrittenInTheGameFolder) {
    const TempDir dir;
    // No file: the defaults, without a complaint.
    const auto none = load_local_settings(dir.path());
    EXPECT_EQ(none.problem, "");
    EXPECT_EQ(none.settings, LocalSettings{});
    // A folder that does not exist is treated like one without the file: defaults and no
    // complaint.
    EXPECT_EQ(load_local_settings(dir / "not there").problem, "");

    LocalSettings settings;
    settings.parallel_downloads = 3;
    settings.rate_limit = 1'000'000;
    ASSERT_TRUE(save_local_settings(dir.path(), settings));
    const auto read = load_local_settings(dir.path());
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.settings, settings);
    // Once the save has returned, no temporary file may be left beside the settings.
    EXPECT_FALSE(fs::exists(dir / "launcher.local.json.tmp"));
}

// Whatever stands in the file's place, the launcher goes on with the defaults
// at once, and the file stays as it was.
TEST(LocalSettings, HostileFilesAreRefusedWithoutWaitingOrChangingThem) {
    const TempDir dir;
    const fs::path file = dir / std::string(kLocalConfigFileName);
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"100 MB of white space",
         [&] {
             std::ofstream out(file, std::ios::binary);
             // 100 blocks of 1 MiB followed by "{}" form a valid document of 104857602 bytes, so
             // its size is the only ground for refusing it.
             const std::string spaces(1 << 20, ' ');
             for (int i = 0; i < 100; ++i) out << spaces;
             out << "{}";
         },
         "larger than"},
        {"a folder", [&] { fs::create_directory(file); }, "not a regular file"},
        {"invalid", [&] { std::ofstream(file) << R"({"parallelDownloads": 1000})"; },
         "parallelDownloads"},
#ifndef _WIN32
        {"a FIFO nobody writes to", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "not a regular file"},
        {"a link to a valid file",
         [&] {
             // The target is valid and asks for 2 downloads. A reader that followed the link would
             // show 2 below instead of the default 1.
             std::ofstream(dir / "elsewhere.json") << R"({"parallelDownloads": 2})";
             fs::create_symlink(dir / "elsewhere.json", file);
         },
         "not a regular file"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder or a link. remove_all takes away either one, and
        // for a link it leaves the target alone.
        fs::remove_all(file);
        c.make();
        // symlink_status looks at the link itself. status would follow it and report a regular
        // file.
        const auto before = fs::symlink_status(file).type();
        // Only a regular file has a size to compare; for the other kinds 0 skips the check at the
        // end of the loop.
        const auto size = fs::is_regular_file(fs::symlink_status(file)) ? fs::file_size(file) : 0;
        // For the FIFO, returning at all is part of the test: a plain blocking open for reading
        // would wait until somebody opened it for writing.
        const auto loaded = load_local_settings(dir.path());
        EXPECT_NE(loaded.problem.find(c.reason), std::string::npos) << loaded.problem;
        // The default applies even where the file holds a number, such as 1000 in the invalid one.
        EXPECT_EQ(loaded.settings.parallel_downloads, 1u);
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        if (size) {
            EXPECT_EQ(fs::file_size(file), size);
        }
    }
#ifndef _WIN32
    // Saving replaces the link itself; the file it pointed to stays as it was.
    LocalSettings settings;
    // The link made by the last case is still in place here, so that case has to stay last in the
    // table.
    settings.parallel_downloads = 5;
    ASSERT_TRUE(save_local_settings(dir.path(), settings));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(load_local_settings(dir.path()).settings.parallel_downloads, 5u);
    std::ifstream elsewhere(dir / "elsewhere.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(elsewhere), {}), R"({"parallelDownloads": 2})");
#endif
}

// A file a newer launcher wrote, with a value this one does not take: the
// defaults apply, and the members it does not know survive the next choice.
TEST(LocalSettings, UnusableFileKeepsWhatThisLauncherDoesNotKnow) {
    const TempDir dir;
    // 16 is above the highest accepted count of 8, while the rate limit is valid by itself.
    dir.write(std::string(kLocalConfigFileName),
              R"({"parallelDownloads": 16, "downloadRateLimit": 5000000, "theme": "dark"})");
    auto loaded = load_local_settings(dir.path());
    EXPECT_NE(loaded.problem.find("parallelDownloads"), std::string::npos) << loaded.problem;
    EXPECT_EQ(loaded.settings.parallel_downloads, 1u);
    // One bad value turns down all known settings: the valid 5000000 is not used either.
    EXPECT_EQ(loaded.settings.rate_limit, 0u);
    // The loaded settings hold defaults but also the unknown members of the refused file. Saving
    // this object, not a new one, is what carries "theme" over.
    loaded.settings.parallel_downloads = 2;
    ASSERT_TRUE(save_local_settings(dir.path(), loaded.settings));
    const auto again = load_local_settings(dir.path());
    EXPECT_EQ(again.problem, "");
    EXPECT_EQ(again.settings.parallel_downloads, 2u);
    // Only members the launcher does not know belong in others. The refused file's rate limit must
    // not turn up here.
    EXPECT_EQ(again.settings.others, json::parse(R"({"theme": "dark"})"));
}

// The reader's message for a file that is not UTF-8 quotes the bytes it read;
// the line that reports it is still valid UTF-8, the bad byte made visible.
TEST(LocalSettings, ALineAboutAFileThatIsNotUtf8IsValidUtf8) {
    const TempDir dir;
    // The byte 0xff cannot occur in UTF-8 at all, so the string is broken whatever stands around
    // it.
    write_bytes(dir / "launcher.local.json", "{\"language\": \"fr\xff\"}");
    const auto loaded = load_local_settings(dir.path());
    ASSERT_NE(loaded.problem, "");
    const std::string line = diagnostic_line("launcher.local.json: ", loaded.problem);
    EXPECT_TRUE(platform::is_valid_utf8(line)) << line;
    // The search is for four characters, a backslash, x, f and f, and not for the byte itself.
    EXPECT_NE(line.find("\\xff"), std::string::npos) << line;
}
