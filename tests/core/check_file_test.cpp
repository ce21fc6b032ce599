#include "core/files/check_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "core/files/hash.h"
#include "support/file_time.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::sha256_hex;

namespace {

const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

ManifestFile entry_for(std::string_view content) {
    return {"Data/file.MPQ", content.size(), sha256_hex(content)};
}

// A path that reports itself as a regular file of size 0 and fails every read
// (even for root): any check that reads it ends in an Io error.
const fs::path kUnreadable = "/proc/self/mem";

bool unreadable_fixture_works() {
    const auto metadata = read_file_metadata(kUnreadable);
    return metadata && metadata->regular && metadata->size == 0 &&
           !hash_file(kUnreadable, kWholeFile).ok();
}

}  // namespace

TEST(CheckFile, MissingOrNotARegularFileNeedsDownload) {
    TempDir dir;
    const ManifestFile entry = entry_for("content");
    for (const fs::path& path : {dir / "missing", dir / "missing-folder" / "file", dir.path()}) {
        auto result = check_file(path, entry, nullptr);
        ASSERT_TRUE(result.ok()) << path;
        EXPECT_FALSE(*result) << path;
    }
    // A folder where a file is expected, even one whose record matches.
    fs::create_directory(dir / "folder");
    const FileRecord record{entry.hash, entry.size, modified_ns(dir / "folder")};
    auto result = check_file(dir / "folder", entry, &record);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(*result);
}

TEST(CheckFile, GoodFileWithoutRecordIsHashedOnceThenAcceptedOnItsRecord) {
    TempDir dir;
    const fs::path path = dir / "file";
    write_bytes(path, "game data");
    const ManifestFile entry = entry_for("game data");

    auto first = check_file(path, entry, nullptr);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(*first);
    const FileRecord record = **first;
    EXPECT_EQ(record, (FileRecord{entry.hash, 9, modified_ns(path)}));
    EXPECT_GT(record.modified, 0u);

    // Damaged in place with size and time kept: accepted on the record without reading...
    const auto time = modified_ns(path);
    write_bytes(path, "game DATA");
    set_modified_ns(path, time);
    auto second = check_file(path, entry, &record);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(*second);
    EXPECT_EQ(**second, record);

    // ...while a full check (no record) reads it and finds the damage.
    auto full = check_file(path, entry, nullptr);
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(*full);
}

TEST(CheckFile, ChangedTimeOrNewManifestHashMeansRehashing) {
    TempDir dir;
    const fs::path path = dir / "file";
    write_bytes(path, "version 1");
    const ManifestFile entry = entry_for("version 1");
    const FileRecord record{entry.hash, entry.size, modified_ns(path)};

    // Edited in place, time changed, same size: hashed again.
    write_bytes(path, "version 2");
    set_modified_ns(path, modified_ns(path) + 10'000'000'000);
    auto edited = check_file(path, entry, &record);
    ASSERT_TRUE(edited.ok());
    EXPECT_FALSE(*edited);

    // Touched but unchanged: hashed again and good with a fresh record.
    write_bytes(path, "version 1");
    set_modified_ns(path, modified_ns(path) + 20'000'000'000);
    auto touched = check_file(path, entry, &record);
    ASSERT_TRUE(touched.ok());
    ASSERT_TRUE(*touched);
    EXPECT_EQ(**touched, (FileRecord{entry.hash, entry.size, modified_ns(path)}));
    EXPECT_NE((*touched)->modified, record.modified);

    // The manifest publishes a new hash; the record still holds the old one.
    const FileRecord current = **touched;
    const ManifestFile republished = entry_for("version 3");
    auto stale = check_file(path, republished, &current);
    ASSERT_TRUE(stale.ok());
    EXPECT_FALSE(*stale);
}

TEST(CheckFile, EmptyFile) {
    TempDir dir;
    write_bytes(dir / "empty", "");
    const ManifestFile entry{"empty", 0, kEmptyHash};
    auto result = check_file(dir / "empty", entry, nullptr);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->hash, kEmptyHash);
    EXPECT_EQ((*result)->size, 0u);
}

TEST(CheckFile, ReadsOnlyWhenNeeded) {
    if (!unreadable_fixture_works()) GTEST_SKIP() << kUnreadable << " is readable here";
    const std::uint64_t modified = read_file_metadata(kUnreadable)->modified;

    // Wrong size: decided without reading.
    auto wrong_size = check_file(kUnreadable, ManifestFile{"f", 1, kEmptyHash}, nullptr);
    ASSERT_TRUE(wrong_size.ok()) << wrong_size.error().display_text();
    EXPECT_FALSE(*wrong_size);

    // Matching record: accepted without reading.
    const ManifestFile entry{"f", 0, std::string(64, 'c')};
    const FileRecord record{entry.hash, 0, modified};
    auto recorded = check_file(kUnreadable, entry, &record);
    ASSERT_TRUE(recorded.ok()) << recorded.error().display_text();
    ASSERT_TRUE(*recorded);
    EXPECT_EQ(**recorded, record);

    // A record of the file as it is that vouches for other content: wrong
    // without reading (an earlier release's file).
    const FileRecord earlier{kEmptyHash, 0, modified};
    auto other = check_file(kUnreadable, entry, &earlier);
    ASSERT_TRUE(other.ok()) << other.error().display_text();
    EXPECT_FALSE(*other);

    // A record that no longer matches the file (its time) means reading, which fails here.
    for (const FileRecord& stale : {FileRecord{entry.hash, 0, modified + 1}}) {
        auto read = check_file(kUnreadable, entry, &stale);
        ASSERT_FALSE(read.ok());
        const auto* io = read.error().get_if<UpdateError::Io>();
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->path, kUnreadable);
        EXPECT_TRUE(io->source);
    }
}

TEST(CheckFile, StopRequestEndsHashing) {
    TempDir dir;
    write_bytes(dir / "file", "content");
    std::stop_source stop;
    stop.request_stop();
    auto result = check_file(dir / "file", entry_for("content"), nullptr, stop.get_token());
    ASSERT_FALSE(result.ok());
    const auto* io = result.error().get_if<UpdateError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->source, std::errc::operation_canceled);
}

TEST(FileMetadata, TimesAreNanosecondsSince1970AndZeroBefore) {
    TempDir dir;
    const fs::path path = dir / "file";
    write_bytes(path, "12345");

    // 2021-03-04 00:00:05.0000006 UTC (Windows keeps 100 ns steps).
    set_modified_ns(path, 1'614'816'005'000'000'600);
    auto metadata = read_file_metadata(path);
    ASSERT_TRUE(metadata.ok());
    EXPECT_TRUE(metadata->regular);
    EXPECT_EQ(metadata->size, 5u);
    EXPECT_EQ(metadata->modified, 1'614'816'005'000'000'600u);

    set_modified_ns(path, -86'400'000'000'000);  // 1969-12-31
    EXPECT_EQ(read_file_metadata(path)->modified, 0u);
    EXPECT_EQ(file_record_from("h", *read_file_metadata(path)), (FileRecord{"h", 5, 0}));

    // Past what a 64-bit signed count of nanoseconds holds (the year 2262): still exact.
#ifdef _WIN32
    // FILETIME counts 100 ns since 1601.
    const std::uint64_t ticks = 116'444'736'000'000'000u + 104'137'920'000'000'007u;
    const FILETIME year_2300{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &year_2300));
    ::CloseHandle(h);
    constexpr std::uint64_t kExpected = 10'413'792'000'000'000'700u;
#else
    const timespec year_2300[2] = {{0, UTIME_OMIT}, {10'413'792'000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), year_2300, 0), 0);
    constexpr std::uint64_t kExpected = 10'413'792'000'000'000'007u;
#endif
    auto late = read_file_metadata(path);
    ASSERT_TRUE(late.ok()) << late.error().message();
    EXPECT_EQ(late->modified, kExpected);

    auto folder = read_file_metadata(dir.path());
    ASSERT_TRUE(folder.ok());
    EXPECT_FALSE(folder->regular);
    EXPECT_EQ(read_file_metadata(dir / "missing").error(), std::errc::no_such_file_or_directory);
}
