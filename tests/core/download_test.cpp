/*
 * Runs download_file against a scripted local HTTP service and checks what it leaves on disk, what
 * it asked the service for and what it counted. The fixture publishes one file of known content; a
 * test then prepares the folder or queues faults, calls download() and compares target, partial
 * file, requests, waits and tracker. Data is collected in a .part file beside the target and
 * renamed once its size and hash fit the manifest entry. The service's request list, the recorded
 * waits and the fixture's tracker add up over the calls of a test, so several tests compare
 * against an earlier count.
 */
#include "core/download/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/files/file_metadata.h"
#include "core/files/sha256.h"
#include "platform/output_file.h"
#include "platform/refusal.h"
#include "support/fake_service.h"
#include "support/file_time.h"
#include "support/http_test_support.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace dunmarr::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kSize = 300000;
constexpr const char* kUrlPath = "/files/Data/patch-A.MPQ";

// Creates missing parent folders and replaces what the file held. The stream is a temporary,
// closed at the end of the statement, so the bytes can be read back as soon as this returns.
void write_file(const fs::path& path, std::string_view data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Members are initialised in the order they are declared, and later ones use earlier ones: dir
// needs folder, entry needs content, target and partial need dir. Keep that order when adding
// fields.
class Download : public ::testing::Test {
  protected:
    FakeService service;
    std::unique_ptr<HttpClient> client = quick_client();
    RecordedWaits waits;
    const TempDir folder;
    const fs::path dir = folder.path();
    // The bytes depend on their position, so a piece written at the wrong offset changes the file.
    // Byte 0 is 0; byte 1 is 2654435761 >> 13 = 324027, cut to its low 8 bits, 187.
    const std::string content = [] {
        std::string s(kSize, '\0');
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>((i * 2654435761u) >> 13);
        return s;
    }();
    // Not const, because the test of an empty entry puts another one in its place.
    ManifestFile entry{"Data/patch-A.MPQ", kSize, sha256_hex(content)};
    ProgressTracker tracker{{}, 1, kSize};
    const fs::path target = dir / "Data" / "patch-A.MPQ";
    const fs::path partial = dir / "Data" / "patch-A.MPQ.part";

    void SetUp() override { service.put(kUrlPath, content); }

    // Each call makes a new HttpSource but shares the client, the tracker and the recorded waits,
    // so a second call in the same test acts as a later run that finds the folder as the first
    // left it.
    UpdateResult<FileRecord> download(std::stop_token stop = {}) {
        HttpSource source(*client, service.url(kUrlPath));
        return download_file({source, dir, entry, tracker}, stop, waits.wait());
    }
    std::vector<RecordedRequest> requests() const { return service.requests(kUrlPath); }
};

TEST_F(Download, WholeFileIsVerifiedRenamedAndRecorded) {
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(read_bytes(target), content);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(record->hash, entry.hash);
    EXPECT_EQ(record->size, kSize);
    // The recorded time must be that of the file in its final place, since it is compared with
    // what the disk reports for the target.
    EXPECT_EQ(record->modified, modified_ns(target));
    EXPECT_GT(record->modified, 0u);
    EXPECT_EQ(tracker.bytes_done(), kSize);
    EXPECT_EQ(tracker.bytes_transferred(), kSize);

    const auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].get("User-Agent"), expected_user_agent());
    EXPECT_FALSE(seen[0].has("Cache-Control"));
    EXPECT_FALSE(seen[0].has("Range"));
}

// A request sent ahead is read in place of a new one, unless part of the
// file is kept; the caller hears once that the body is in, before the file
// is put in place.
TEST_F(Download, ARequestSentAheadServesTheFirstAttempt) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "partial file kept" : "nothing kept");
        // Removes the target of the first round too; otherwise placed_before would be true in the
        // second round, whatever the order of steps.
        fs::remove_all(dir / "Data");
        if (kept) write_file(partial, content.substr(0, 1000));
        // The service keeps its requests across rounds, so the new ones are those after this
        // count.
        const std::size_t before = requests().size();
        HttpSource source(*client, service.url(kUrlPath));
        DownloadJob job{source, dir, entry, tracker};
        // The request goes out here, before download_file runs, and is handed over inside the job.
        job.sent = source.send(entry.path);
        ASSERT_NE(job.sent, nullptr);
        int announced = 0;
        bool placed_before = false;
        job.on_received = [&] {
            ++announced;
            // Looks at the disk at the moment of the call, which is how the order of "received"
            // and "renamed" becomes visible.
            placed_before = fs::exists(target);
        };
        auto record = download_file(std::move(job), {}, waits.wait());
        ASSERT_TRUE(record.ok()) << record.error().display_text();
        EXPECT_EQ(read_bytes(target), content);
        EXPECT_EQ(announced, 1);
        EXPECT_FALSE(placed_before);
        const auto seen = requests();
        if (!kept) {
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_FALSE(seen.back().has("Range"));
        } else {
            // With 1000 bytes kept, the request sent ahead asks for the wrong part and a ranged
            // one must follow. The number of requests is left open here, since the unused one may
            // be in the list as well.
            EXPECT_TRUE(std::any_of(
                seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(),
                [](const RecordedRequest& r) { return r.get("Range") == "bytes=1000-"; }));
        }
    }
}

TEST_F(Download, ReplacesAnOldTarget) {
    write_file(target, "old game file");
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(read_bytes(target), content);
}

TEST_F(Download, ContinuesAPartialFileByRange) {
    write_file(partial, content.substr(0, 1000));
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(read_bytes(target), content);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].get("Range"), "bytes=1000-");
    // 299000 bytes come over the network, while bytes_done also counts the 1000 already on disk
    // and reaches 300000.
    EXPECT_EQ(tracker.bytes_transferred(), kSize - 1000);
    EXPECT_EQ(tracker.bytes_done(), kSize);
}

// The partial size the check found is taken where it found nothing to keep:
// the disk is not asked again, and a partial file there is started afresh.
// Where it found some, the partial file may have changed since, and what it
// holds now counts.
TEST_F(Download, ThePartialSizeOfTheCheckIsTakenWhereItKeepsNothing) {
    const struct {
        const char* name;
        std::optional<std::uint64_t> checked;
        std::size_t on_disk;
        const char* range;  // "": none
    } cases[] = {
        {"not checked", std::nullopt, 1000, "bytes=1000-"},
        {"nothing to keep", 0, 1000, ""},
        {"as checked", 1000, 1000, "bytes=1000-"},
        {"shorter since the check", 2000, 1000, "bytes=1000-"},
        {"gone since the check", 2000, 0, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "Data");
        if (c.on_disk) write_file(partial, content.substr(0, c.on_disk));
        const std::size_t before = requests().size();
        // A tracker for each case, so that bytes_done starts from zero and must come to exactly
        // one file.
        ProgressTracker counted({}, 1, kSize);
        HttpSource source(*client, service.url(kUrlPath));
        DownloadJob job{source, dir, entry, counted};
        // Unset means the disk is asked; 0 means start afresh even though 1000 bytes lie there;
        // 2000 with 1000 on disk must lead to a request from 1000, because a request from 2000
        // would leave a hole.
        job.partial_size = c.checked;
        auto record = download_file(std::move(job), {}, waits.wait());
        ASSERT_TRUE(record.ok()) << c.name << ": " << record.error().display_text();
        EXPECT_EQ(read_bytes(target), content) << c.name;
        const auto seen = requests();
        ASSERT_EQ(seen.size(), before + 1) << c.name;
        EXPECT_EQ(seen.back().get("Range"), c.range) << c.name;
        EXPECT_EQ(counted.bytes_done(), kSize) << c.name;
    }
}

TEST_F(Download, ServerIgnoringTheRangeStartsAfresh) {
    write_file(partial, std::string(1000, 'x'));  // wrong bytes: must not survive
    service.fail(kUrlPath, {Fault::ignore_range()});
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(read_bytes(target), content);
    EXPECT_EQ(requests()[0].get("Range"), "bytes=1000-");
    // The 1000 kept bytes are thrown away, so the whole file is transferred, and bytes_done ends
    // at 300000 rather than 301000.
    EXPECT_EQ(tracker.bytes_transferred(), kSize);
    EXPECT_EQ(tracker.bytes_done(), kSize);
}

TEST_F(Download, ContentRangeNotMatchingTheRequestIsRefused) {
    write_file(partial, content.substr(0, 1000));
    // The request asks from byte 1000 and the answer claims to start at 0. Appending such a body
    // would shift its content by 1000 bytes.
    service.fail(kUrlPath, {Fault::content_range("bytes 0-299999/300000")});
    auto record = download();
    ASSERT_FALSE(record.ok());
    const auto* status = record.error().get_if<UpdateError::HttpStatus>();
    ASSERT_NE(status, nullptr) << record.error().display_text();
    // The refusal is reported as an HTTP status error carrying the 206 itself. One request and no
    // wait show that it is not retried.
    EXPECT_EQ(status->status, 206);
    EXPECT_EQ(status->url, service.url(kUrlPath));
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_TRUE(waits.delays().empty());
    EXPECT_EQ(read_bytes(partial), content.substr(0, 1000));
    // The 1000 bytes counted as kept are taken back when the download fails, though they stay on
    // disk.
    EXPECT_EQ(tracker.bytes_done(), 0u);
}

TEST_F(Download, BodyLongerThanTheEntryDeletesThePartialFile) {
    // One byte too many, 300001 against 300000, is enough to fail.
    service.put(kUrlPath, content + "!");
    auto record = download();
    ASSERT_FALSE(record.ok());
    const auto* size = record.error().get_if<UpdateError::SizeMismatch>();
    ASSERT_NE(size, nullptr) << record.error().display_text();
    EXPECT_EQ(size->path, "Data/patch-A.MPQ");
    EXPECT_EQ(size->expected, kSize);
    EXPECT_GT(size->actual, kSize);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(target));
    // Three attempts with waits of 1 and 2 between them. As the partial file is deleted, nothing
    // of the overlong body is carried into a next attempt.
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 2}));
    EXPECT_EQ(tracker.bytes_done(), 0u);
}

TEST_F(Download, ConnectionDroppedThreeTimesKeepsThePartialFile) {
    // Three faults for three attempts. Each lets 60000 bytes through, so the requests start at 0,
    // 60000 and 120000, and 180000 bytes are on disk at the end.
    service.fail(kUrlPath,
                 {Fault::cut_short(60000), Fault::cut_short(60000), Fault::cut_short(60000)});
    auto record = download();
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error().kind(), UpdateError::Kind::Http) << record.error().display_text();
    auto seen = requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].has("Range"));
    EXPECT_EQ(seen[1].get("Range"), "bytes=60000-");
    EXPECT_EQ(seen[2].get("Range"), "bytes=120000-");
    EXPECT_EQ(waits.delays(), (std::vector<long>{1, 2}));
    EXPECT_EQ(read_bytes(partial), content.substr(0, 180000));
    // Every failed attempt took back what it counted; the network bytes stay.
    EXPECT_EQ(tracker.bytes_done(), 0u);
    EXPECT_EQ(tracker.bytes_transferred(), 180000u);

    // The next call carries on from the partial file.
    auto again = download();
    ASSERT_TRUE(again.ok()) << again.error().display_text();
    EXPECT_EQ(requests().back().get("Range"), "bytes=180000-");
    EXPECT_EQ(read_bytes(target), content);
    EXPECT_EQ(tracker.bytes_done(), kSize);
    // The tracker is the same one as before: 180000 bytes from the failed call and 120000 from
    // this one make 300000, so no byte was fetched twice.
    EXPECT_EQ(tracker.bytes_transferred(), kSize);
}

TEST_F(Download, ShortBodyIsASizeMismatchAndContinuesByRange) {
    // The first answer ends after 1000 bytes. They are kept, and the one retry asks for the rest
    // from there.
    service.fail(kUrlPath, {Fault::truncated(1000)});
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(read_bytes(target), content);
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requests()[1].get("Range"), "bytes=1000-");
    EXPECT_EQ(waits.delays(), (std::vector<long>{1}));
    EXPECT_EQ(tracker.bytes_done(), kSize);
}

TEST_F(Download, WrongContentIsAHashMismatchRetriedFromZero) {
    std::string wrong = content;
    // Flips one bit in the middle. The size stays right, so the hash alone can tell the file is
    // wrong.
    wrong[kSize / 2] ^= 1;
    service.put(kUrlPath, wrong);
    auto record = download();
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error().display_text(),
              "Data/patch-A.MPQ: downloaded file does not match the manifest hash");
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(target));
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 3u);
    // Bytes that failed the hash cannot be continued, as there is no telling which of them is bad;
    // each attempt therefore asks for the whole file.
    for (const auto& r : seen) EXPECT_FALSE(r.has("Range"));
    EXPECT_EQ(tracker.bytes_done(), 0u);
}

TEST_F(Download, StatusesFollowTheRetryRule) {
    // A 500 is retried after one wait and then succeeds, which makes two requests.
    service.fail(kUrlPath, {Fault::http_status(500)});
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(waits.delays(), (std::vector<long>{1}));

    service.fail(kUrlPath, {Fault::http_status(404)});
    fs::remove(target);
    record = download();
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error().display_text(), "HTTP 404 for " + service.url(kUrlPath));
    // Two requests from the first call and a single one from this: the 404 is final, and the list
    // of waits has not grown either.
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(waits.delays(), (std::vector<long>{1}));
}

TEST_F(Download, EmptyEntryNeedsNoRequest) {
    // The file is made without asking the service, yet the record carries the hash of no bytes and
    // size 0 like that of a downloaded file.
    entry = {"Data/empty.txt", 0, sha256_hex("")};
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_TRUE(fs::is_regular_file(dir / "Data" / "empty.txt"));
    EXPECT_EQ(fs::file_size(dir / "Data" / "empty.txt"), 0u);
    EXPECT_EQ(record->hash, entry.hash);
    EXPECT_EQ(record->size, 0u);
    EXPECT_TRUE(requests().empty());
}

TEST_F(Download, CompletePartialFileNeedsNoRequest) {
    write_file(partial, content);
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(read_bytes(target), content);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(tracker.bytes_done(), kSize);
    // A crash or stop between the last byte and the rename leaves this state; the next call
    // finishes the file with no network traffic.
    EXPECT_EQ(tracker.bytes_transferred(), 0u);
}

TEST_F(Download, PartialFileLargerThanTheEntryIsDownloadedAgain) {
    // 300008 bytes for an entry of 300000. Such a file cannot be the start of the right one, so no
    // range is asked for.
    write_file(partial, content + "leftover");
    auto record = download();
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(read_bytes(target), content);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_FALSE(requests()[0].has("Range"));
}

TEST_F(Download, FileSystemFailuresAreIoErrorsAndNotRetried) {
    // The path the error must name, and how many requests go out before the failure shows: none
    // when the parent folder cannot be made, one when the partial file cannot be opened or the
    // final rename fails.
    struct Case {
        const char* name;
        std::function<void()> setup;
        fs::path named;
        std::size_t requests;
    };
    const Case cases[] = {
        {"parent folder is a file", [&] { write_file(dir / "Data", "not a folder"); }, dir / "Data",
         0},
        {"partial path is a folder", [&] { fs::create_directories(partial); }, partial, 1},
        {"target is a folder", [&] { fs::create_directories(target / "sub"); }, target, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setups run after this wipe, so each case starts from an empty game folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.setup();
        const std::size_t before = requests().size();
        auto record = download();
        ASSERT_FALSE(record.ok());
        const auto* io = record.error().get_if<UpdateError::Io>();
        ASSERT_NE(io, nullptr) << record.error().display_text();
        EXPECT_EQ(io->path, c.named);
        EXPECT_EQ(requests().size() - before, c.requests);
    }
    EXPECT_TRUE(waits.delays().empty());
    // Holds because the folder in place of the target is the last case; the loop would wipe the
    // partial file if another followed. Keep that order when adding cases.
    EXPECT_EQ(read_bytes(partial), content);  // the rename failed; the verified partial stays
}

// The game folder is a boundary: a link or a special file inside it never
// sends game data elsewhere, nor hangs the download.
TEST_F(Download, LinksAndSpecialFilesInsideTheGameFolderAreRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links, and Windows only for administrators; Windows "
                    "has no named pipes in folders";
#else
    // A sibling of the temporary folder, such as x-outside beside x, so that it lies beyond the
    // game folder. It is not inside the TempDir and is removed by hand.
    const fs::path outside = dir.string() + "-outside";
    struct Case {
        const char* name;
        std::function<void()> setup;
        fs::path named;
        std::string message;
    };
    const Case cases[] = {
        {"partial file is a link to a file outside",
         [&] {
             fs::create_directories(target.parent_path());
             fs::create_symlink(outside / "victim", partial);
         },
         partial, "is a symbolic link, which the launcher does not follow"},
        {"sub-folder is a link to a folder outside",
         [&] { fs::create_directory_symlink(outside, dir / "Data"); }, dir / "Data",
         "is a symbolic link, which the launcher does not follow"},
        {"partial file is a pipe",
         [&] {
             // The download has not run yet, so the folder that is to hold the pipe must be made
             // first.
             fs::create_directories(target.parent_path());
             ASSERT_EQ(::mkfifo(partial.c_str(), 0644), 0);
         },
         partial, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::remove_all(outside);
        fs::create_directories(dir);
        fs::create_directories(outside);
        // Gives the file link an existing file to point to. A download that followed the link
        // would overwrite these bytes.
        write_file(outside / "victim", "keep me");
        c.setup();
        auto record = download();
        ASSERT_FALSE(record.ok());
        const auto* io = record.error().get_if<UpdateError::Io>();
        ASSERT_NE(io, nullptr) << record.error().display_text();
        EXPECT_EQ(io->path, c.named);
        EXPECT_EQ(io->source.message(), c.message);
        EXPECT_EQ(read_bytes(outside / "victim"), "keep me");
        // Still one entry, the victim: nothing was created through the linked folder, which the
        // unchanged content alone would not show.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
    fs::remove_all(outside);
#endif
}

TEST(TargetFolders, EachFileGetsItsOwnFolderWhileFoldersAreReused) {
    const TempDir folder;
    const fs::path dir = folder.path();
    // One object serves the whole sequence, since the reuse between calls is what is tested. Going
    // from Data/Sub/d to Dat/e, for example, must not stop at Data because the names begin alike.
    TargetFolders folders(dir);
    // A folder reused for the next file must be the one that holds it: the
    // same parent, not a parent's prefix, its child or a sibling.
    for (const std::string path : {"top", "Data/a", "Data/b", "Data/Sub/c", "Data/Sub/d", "Dat/e",
                                   "Data/f", "g", "Data/h"}) {
        SCOPED_TRACE(path);
        auto opened = folders.folder_of(path);
        ASSERT_TRUE(opened.ok()) << opened.error().display_text();
        std::error_code ec;
        // The file is opened by its bare name inside the folder returned. Looking it up by its
        // full path afterwards shows whether that folder was the right one.
        platform::OutputFile file(**opened, fs::path(path).filename(),
                                  platform::OutputFile::Mode::Truncate, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_TRUE(fs::is_regular_file(dir / path));
    }
#ifndef _WIN32
    // A link met on the way is refused, also after its siblings were opened.
    const fs::path outside = dir.string() + "-outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, dir / "Data" / "Link");
    auto refused = folders.folder_of("Data/Link/x");
    ASSERT_FALSE(refused.ok());
    const auto* io = refused.error().get_if<UpdateError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, dir / "Data" / "Link");
    // Compares the error code with the platform's own refusal value, so a link is told apart from
    // an ordinary open failure.
    EXPECT_EQ(io->source, platform::Refusal::Link);
    fs::remove_all(outside);
#endif
}

TEST_F(Download, TargetThatIsALinkIsReplacedNotWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links, and Windows only for administrators";
#else
    const fs::path outside = dir.string() + "-outside";
    fs::create_directories(outside);
    write_file(outside / "victim", "keep me");
    fs::create_directories(target.parent_path());
    fs::create_symlink(outside / "victim", target);
    auto record = download();
    fs::path victim = outside / "victim";
    const std::string kept = read_bytes(victim);
    // Cleans up before the checks, because a failed ASSERT returns from the test at once; what is
    // needed from outside has been read by then.
    fs::remove_all(outside);
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    // is_symlink looks at the link itself, not at what it points to: the rename must have put a
    // regular file where the link was.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_bytes(target), content);
    EXPECT_EQ(kept, "keep me");
#endif
}

TEST_F(Download, StopAbandonsASilentTransferAtOnceAndKeepsThePartialFile) {
    auto patient = http_client();  // the real 30 s stall time-out
    ASSERT_TRUE(patient.ok());
    write_file(partial, content.substr(0, 1000));
    service.fail(kUrlPath, {Fault::stall()});
    std::stop_source stop;
    // The pause lets the request reach the stalled service first, so that the stop meets a
    // transfer already waiting for data.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    HttpSource source(**patient, service.url(kUrlPath));
    auto record = download_file({source, dir, entry, tracker}, stop.get_token(), waits.wait());
    // 200 ms until the stop and 500 ms of slack, far below the stall time-out that would end the
    // transfer otherwise.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error().kind(), UpdateError::Kind::Paused);
    EXPECT_EQ(read_bytes(partial), content.substr(0, 1000));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
