// The sink, the verifier and the step that puts a file in place, which every
// way of bringing a file right shares.
#include "core/download/file_sink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/download/file_verifier.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::sha256_hex;

namespace {

const std::string kContent = "the new content of the file";

ManifestFile entry_of(const std::string& content) {
    return {"data/file.bin", content.size(), sha256_hex(content)};
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

Sha256 hash_of(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha;
}

// A game folder with data/ open, and the target data/file.bin of an entry.
struct Game {
    explicit Game(const ManifestFile& file) : entry(file) {
        fs::create_directories(dir / "data");
        std::error_code ec;
        folder.emplace(dir / "data", ec);
        EXPECT_FALSE(ec) << ec.message();
        target.emplace(entry, *folder, dir.path());
    }
    TempDir dir;
    ManifestFile entry;
    std::optional<platform::Folder> folder;
    std::optional<FileTarget> target;
    fs::path file() const { return dir / "data" / "file.bin"; }
    fs::path partial() const { return dir / "data" / "file.bin.part"; }
};

TEST(FileVerifier, SizeThenWholeHashAgainstTheEntry) {
    const ManifestFile entry = entry_of(kContent);
    const FileVerifier verifier(entry);
    struct Case {
        const char* name;
        std::string content;
        std::optional<UpdateError::Kind> error;
    };
    std::string changed = kContent;
    changed[3] ^= 1;
    const Case cases[] = {
        {"right", kContent, std::nullopt},
        {"short", kContent.substr(1), UpdateError::Kind::SizeMismatch},
        {"long", kContent + "x", UpdateError::Kind::SizeMismatch},
        {"same size, other bytes", changed, UpdateError::Kind::HashMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = verifier.verify({c.content.size(), hash_of(c.content)});
        if (!c.error) {
            ASSERT_TRUE(verdict.ok()) << verdict.error().display_text();
            EXPECT_EQ(*verdict, entry.hash);
            continue;
        }
        ASSERT_FALSE(verdict.ok());
        EXPECT_EQ(verdict.error().kind(), *c.error);
        if (const auto* size = std::get_if<UpdateError::SizeMismatch>(&verdict.error().detail())) {
            EXPECT_EQ(size->actual, c.content.size());
        }
    }
    // A source that sends past the entry's size is stopped at the first byte too many.
    EXPECT_TRUE(verifier.admit(kContent.size() - 4, 4).ok());
    auto over = verifier.admit(kContent.size() - 4, 5);
    ASSERT_FALSE(over.ok());
    const auto* size = std::get_if<UpdateError::SizeMismatch>(&over.error().detail());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->actual, kContent.size() + 1);
}

// What settling leaves on the disk, for each sink and each kind of content:
// the right one becomes the target and is recorded; one whose hash is wrong
// goes when it lies beside the target, and a short one stays to be continued;
// a target changed in place is never removed.
TEST(SettleFile, PutsInPlaceOrLeavesWhatEachVerdictAsks) {
    std::string changed = kContent;
    changed[5] ^= 1;
    const std::string old = "the old file, longer than the new content";
    struct Case {
        const char* name;
        bool in_place;
        std::string written;
        std::optional<UpdateError::Kind> error;
        std::string target_after;
        std::optional<std::string> partial_after;
    };
    const Case cases[] = {
        {"partial, right", false, kContent, std::nullopt, kContent, std::nullopt},
        {"partial, wrong hash", false, changed, UpdateError::Kind::HashMismatch, old, std::nullopt},
        {"partial, short", false, kContent.substr(0, 9), UpdateError::Kind::SizeMismatch, old,
         kContent.substr(0, 9)},
        {"in place, right", true, kContent, std::nullopt, kContent, std::nullopt},
        {"in place, wrong hash", true, changed, UpdateError::Kind::HashMismatch, changed,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(entry_of(kContent));
        put(game.file(), old);
        std::unique_ptr<FileSink> sink;
        if (c.in_place) {
            auto opened = InPlaceSink::open(*game.target);
            ASSERT_TRUE(opened.ok()) << opened.error().message();
            sink = std::move(*opened);
        } else {
            auto opened = PartialFileSink::open(*game.target, {});
            ASSERT_TRUE(opened.ok()) << opened.error().display_text();
            sink = std::move(*opened);
        }
        ASSERT_TRUE(sink->write(c.written).ok());
        auto content = sink->finish();
        ASSERT_TRUE(content.ok()) << content.error().message();
        EXPECT_EQ(content->size, c.written.size());

        auto settled = settle_file(*sink, std::move(*content));
        if (c.error) {
            ASSERT_FALSE(settled.ok());
            EXPECT_EQ(settled.error().kind(), *c.error);
        } else {
            ASSERT_TRUE(settled.ok()) << settled.error().display_text();
            EXPECT_EQ(settled->hash, game.entry.hash);
            EXPECT_EQ(settled->size, kContent.size());
        }
        EXPECT_EQ(read(game.file()), c.target_after);
        EXPECT_EQ(fs::exists(game.partial()), c.partial_after.has_value());
        if (c.partial_after) {
            EXPECT_EQ(read(game.partial()), *c.partial_after);
        }
    }
}

// A partial file is continued where the bytes it holds may be kept, and its
// hash goes on from theirs; one that may not be kept is started afresh.
TEST(PartialFileSink, ContinuesWhatAnEarlierPartialFileHolds) {
    struct Case {
        const char* name;
        std::optional<std::string> partial;
        std::uint64_t kept;
    };
    const Case cases[] = {
        {"none", std::nullopt, 0},
        {"a prefix", kContent.substr(0, 10), 10},
        {"empty", "", 0},
        {"larger than the entry", kContent + "more", 0},
        {"all of it", kContent, kContent.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(entry_of(kContent));
        if (c.partial) put(game.partial(), *c.partial);
        auto kept = PartialFileSink::kept(*game.target, {});
        ASSERT_TRUE(kept.ok()) << kept.error().display_text();
        ASSERT_EQ(kept->size, c.kept);
        auto sink = PartialFileSink::open(*game.target, std::move(*kept));
        ASSERT_TRUE(sink.ok()) << sink.error().display_text();
        ASSERT_TRUE((*sink)->write(std::string_view(kContent).substr(c.kept)).ok());
        auto content = (*sink)->finish();
        ASSERT_TRUE(content.ok()) << content.error().message();
        EXPECT_TRUE(FileVerifier(game.entry).verify(std::move(*content)).ok());
        EXPECT_EQ(read(game.partial()), kContent);
    }
}

// In place, the content is the ranges kept and the ranges written, in order;
// what lay past its end goes.
TEST(InPlaceSink, KeptAndWrittenRangesMakeTheContent) {
    const std::string old = "AAAABBBBCCCCDDDD-past-the-end";
    const std::string content = "AAAAxxxxCCCCyyyy";
    Game game(entry_of(content));
    put(game.file(), old);
    auto sink = InPlaceSink::open(*game.target);
    ASSERT_TRUE(sink.ok()) << sink.error().message();
    std::error_code ec;
    EXPECT_EQ((*sink)->size_on_disk(ec), old.size());
    ASSERT_TRUE((*sink)->keep(4).ok());
    ASSERT_TRUE((*sink)->write(std::string_view("xxxx")).ok());
    ASSERT_TRUE((*sink)->keep(4).ok());
    ASSERT_TRUE((*sink)->write(std::string_view("yyyy")).ok());
    auto held = (*sink)->finish();
    ASSERT_TRUE(held.ok()) << held.error().message();
    auto record = settle_file(**sink, std::move(*held));
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    EXPECT_EQ(record->hash, sha256_hex(content));
    EXPECT_EQ(read(game.file()), content);
}

}  // namespace
