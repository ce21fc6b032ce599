// The plan of a wrong file: repaired in place, the rest of its partial file,
// or the whole file; and what each takes on the disk.
#include "core/update/file_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

TEST(FilePlan, RepairsWhatItCanElseResumesElseFetchesWhole) {
    const struct {
        const char* name;
        bool block_map;
        std::optional<std::size_t> file;     // the file's size, if there
        std::optional<std::size_t> partial;  // the partial file's, if there
        bool partial_folder;                 // a folder where the partial file goes
        FileMethod method;
        std::uint64_t local_size, partial_size, to_fetch;
    } cases[] = {
        {"nothing there", true, {}, {}, false, FileMethod::Whole, 0, 0, 1000},
        {"a wrong file with a map", true, 600, {}, false, FileMethod::Repair, 600, 0, 400},
        {"a file longer than the entry", true, 1500, {}, false, FileMethod::Repair, 1500, 0, 0},
        {"a wrong file without a map", false, 600, {}, false, FileMethod::Whole, 0, 0, 1000},
        {"an empty file is not repaired", true, 0, {}, false, FileMethod::Whole, 0, 0, 1000},
        {"a partial file", false, {}, 300, false, FileMethod::Resume, 0, 300, 700},
        {"a partial file beats a repair", true, 600, 300, false, FileMethod::Resume, 0, 300, 700},
        {"a partial file too long", false, {}, 1200, false, FileMethod::Resume, 0, 0, 1000},
        {"a folder as the partial file", false, {}, {}, true, FileMethod::Resume, 0, 0, 1000},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        ManifestFile entry{"Data/a.bin", 1000, std::string(64, 'a')};
        if (c.block_map) {
            entry.block_size = 256;
            entry.block_map = std::string(64, 'b');
        }
        if (c.file) write_bytes(dir.path() / "Data" / "a.bin", std::string(*c.file, 'x'));
        if (c.partial)
            write_bytes(dir.path() / "Data" / "a.bin.part", std::string(*c.partial, 'y'));
        if (c.partial_folder) fs::create_directories(dir.path() / "Data" / "a.bin.part");
        const FilePlan plan = plan_file(dir.path(), entry);
        EXPECT_EQ(plan.entry, &entry) << c.name;
        EXPECT_EQ(plan.method, c.method) << c.name;
        EXPECT_EQ(plan.local_size, c.local_size) << c.name;
        EXPECT_EQ(plan.partial_size, c.partial_size) << c.name;
        EXPECT_EQ(plan.bytes_to_fetch(), c.to_fetch) << c.name;
    }
}

// A file whose content was fetched ahead is moved in from the store, which
// takes no more room on the disk; a partial file is kept for the fallback.
TEST(FilePlan, ContentInTheStoreIsMovedInAndTakesNoRoom) {
    const std::string hash(64, 'a');
    const struct {
        const char* name;
        std::size_t stored;
        std::optional<std::size_t> partial;
        FileMethod method;
        std::uint64_t partial_size, to_fetch;
    } cases[] = {
        {"in the store", 1000, {}, FileMethod::FromStore, 0, 0},
        {"in the store beside a partial file", 1000, 300, FileMethod::FromStore, 300, 0},
        {"a store copy of another size", 999, {}, FileMethod::Repair, 0, 400},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        ManifestFile entry{"Data/a.bin", 1000, hash, 256, std::string(64, 'b')};
        write_bytes(dir.path() / "Data" / "a.bin", std::string(600, 'x'));
        if (c.partial)
            write_bytes(dir.path() / "Data" / "a.bin.part", std::string(*c.partial, 'y'));
        write_bytes(dir.path() / ".launcher-next" / hash, std::string(c.stored, 'z'));
        const FilePlan plan = plan_file(dir.path(), entry);
        EXPECT_EQ(plan.method, c.method) << c.name;
        EXPECT_EQ(plan.partial_size, c.partial_size) << c.name;
        EXPECT_EQ(plan.bytes_to_fetch(), c.to_fetch) << c.name;
    }
}
