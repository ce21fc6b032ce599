/*
 * Pins down, byte by byte, how a game folder's state is written to .launcher-state.json and what
 * the reader takes back. state_json turns a LocalState into text and parse_state turns text into a
 * LocalState, or into nothing when it refuses; save_state and load_state do the same through the
 * file. A save builds the whole text under the name with .tmp added, then moves it over the old
 * file, so the failure tests look at which of the two paths the error names and at what is left on
 * disk. A load reports no errors: whatever can't be read or parsed comes back as the empty state.
 * Each test works in a temporary folder of its own or in memory, so their order does not matter.
 */
#include "core/files/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/base/build_settings.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Values chosen to break a careless writer or reader: quotes that need escaping, a time of 19
// digits that a double would round, the largest 64-bit size (2^64 - 1), zeros, and a path outside
// ASCII. The braces fill hash, size, modified, while the file has size, modified, hash.
LocalState sample_state() {
    LocalState state;
    state.manifest_version = "3.3.5a \"build\" 7";
    state.files["Wow.exe"] = {kHashA, 7, 1'700'000'000'123'456'789};
    state.files["Data/common.MPQ"] = {kHashB, 0, 0};
    state.files["Données/é.txt"] = {kHashA, 18446744073709551615u, 1};
    return state;
}

}  // namespace

TEST(LocalStateFile, EmptyStateHasExactBytes) {
    TempDir dir;
    ASSERT_TRUE(save_state(dir.path(), LocalState{}).ok());
    // The two basic members are written even when empty, the optional ones are left out, and no
    // newline ends the file.
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json"),
              "{\n  \"manifestVersion\": \"\",\n  \"files\": {}\n}");
    EXPECT_TRUE(state_exists(dir.path()));
    // A successful save leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(dir / ".launcher-state.json.tmp"));
}

TEST(LocalStateFile, RecordsAreWrittenInByteOrderWithExactBytes) {
    TempDir dir;
    ASSERT_TRUE(save_state(dir.path(), sample_state()).ok());
    // "Wow.exe" was put in first but comes out last. The two paths that start with D are told
    // apart by their second byte: 'a' (0x61) comes before 'o' (0x6f).
    const std::string expected =
        "{\n"
        "  \"manifestVersion\": \"3.3.5a \\\"build\\\" 7\",\n"
        "  \"files\": {\n"
        "    \"Data/common.MPQ\": {\n"
        "      \"size\": 0,\n"
        "      \"modified\": 0,\n"
        "      \"hash\": \"" +
        kHashB +
        "\"\n"
        "    },\n"
        "    \"Données/é.txt\": {\n"
        "      \"size\": 18446744073709551615,\n"
        "      \"modified\": 1,\n"
        "      \"hash\": \"" +
        kHashA +
        "\"\n"
        "    },\n"
        "    \"Wow.exe\": {\n"
        "      \"size\": 7,\n"
        "      \"modified\": 1700000000123456789,\n"
        "      \"hash\": \"" +
        kHashA +
        "\"\n"
        "    }\n"
        "  }\n"
        "}";
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json"), expected);

    // Byte order: upper-case letters before lower-case, multi-byte UTF-8 last.
    EXPECT_EQ(load_state(dir.path()), sample_state());

    // The same content saved again gives the same bytes.
    ASSERT_TRUE(save_state(dir.path(), load_state(dir.path())).ok());
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json"), expected);
}

// The records of the signed manifest and launcher record last accepted come
// after the files and are read as strictly as they are.
TEST(LocalStateFile, SignedRecordHasExactBytesAndIsReadStrictly) {
    const std::string a(64, 'a'), b(64, 'b');
    LocalState state;
    state.manifest_version = "7";
    state.files["x"] = {std::string(64, 'f'), 1, 2};
    state.signed_manifest = SignedRecord{18446744073709551615u, {a, b}};
    const std::string bytes = state_json(state);
    // The first "\n  }," is the end of "files", since a record closes with four spaces before its
    // brace. Skipping the 4 characters "\n  }" leaves the text from the comma on, so only the part
    // after the files is compared.
    EXPECT_EQ(bytes.substr(bytes.find("\n  },") + 4),
              ",\n  \"signedManifest\": {\n    \"sequence\": 18446744073709551615,\n"
              "    \"keys\": [\n      \"" + a + "\",\n      \"" + b + "\"\n    ]\n  }\n}");
    EXPECT_EQ(parse_state(bytes), state);
    state.signed_launcher = SignedRecord{4, {b}};
    const std::string both = state_json(state);
    // "\n  }," alone would now stop at the end of "files", as signedManifest follows it. The
    // longer search text finds the brace that closes signedManifest.
    EXPECT_EQ(both.substr(both.find("\n  },\n  \"signedLauncher\"") + 4),
              ",\n  \"signedLauncher\": {\n    \"sequence\": 4,\n    \"keys\": [\n      \"" + b +
                  "\"\n    ]\n  }\n}");
    EXPECT_EQ(parse_state(both), state);
    // The first "keys" is empty, so a reader that spotted repeats by looking for a filled list
    // would let the second one through. The name itself has to be remembered.
    EXPECT_EQ(parse_state(R"({"files": {}, "signedLauncher": {"sequence": 1, "keys": [],)"
                          R"( "keys": []}})"),
              std::nullopt);

    // Both members are required, each may come once, and the types are exact. An absent record is
    // shown by leaving the name out, never by null, and one bad record refuses the whole text, not
    // just that record.
    const std::string refused[] = {
        R"({"files": {}, "signedManifest": {"sequence": 1}})",
        R"({"files": {}, "signedManifest": {"keys": []}})",
        R"({"files": {}, "signedManifest": {"sequence": -1, "keys": []}})",
        R"({"files": {}, "signedManifest": {"sequence": "1", "keys": []}})",
        R"({"files": {}, "signedManifest": {"sequence": 1, "keys": [1]}})",
        R"({"files": {}, "signedManifest": {"sequence": 1, "keys": "a"}})",
        R"({"files": {}, "signedManifest": {"sequence": 1, "sequence": 2, "keys": []}})",
        R"({"files": {}, "signedManifest": [], "x": 1})",
        R"({"files": {}, "signedManifest": null})",
        R"({"files": {}, "signedManifest": {"sequence": 1, "keys": [{}]}})",
        R"({"files": {}, "signedManifest": {"sequence": 1, "keys": [[]]}})",
        R"({"files": {}, "signedManifest": {"sequence": 1, "keys": []},)"
        R"( "signedManifest": {"sequence": 1, "keys": []}})",
    };
    for (const auto& text : refused) EXPECT_EQ(parse_state(text), std::nullopt) << text;
    // Inside a record the order is free and unknown members are skipped, so strictness covers only
    // the known names.
    EXPECT_EQ(parse_state(R"({"files": {}, "signedManifest": {"keys": [], "x": [1], "sequence": 3}})")
                  ->signed_manifest,
              (SignedRecord{3, {}}));
}

// The paths of the release the folder holds whole, after the records.
TEST(LocalStateFile, ReleaseFilesHaveExactBytesAndAreReadStrictly) {
    LocalState state;
    state.manifest_version = "7";
    state.files["x"] = {std::string(64, 'f'), 1, 2};
    // None of these paths has a record in files, which holds only "x": the two lists are
    // independent, and neither writer nor reader checks one against the other.
    state.release_files = {"Data/common.MPQ", "Données/é.txt", "Wow.exe"};
    const std::string bytes = state_json(state);
    EXPECT_EQ(bytes.substr(bytes.find("\n  },") + 4),
              ",\n  \"releaseFiles\": [\n    \"Data/common.MPQ\",\n    \"Données/é.txt\",\n"
              "    \"Wow.exe\"\n  ]\n}");
    EXPECT_EQ(parse_state(bytes), state);
    // With the signed records after it, and either order when read.
    state.signed_manifest = SignedRecord{3, {std::string(64, 'a')}};
    EXPECT_EQ(parse_state(state_json(state)), state);
    // The braces fill LocalState by position: version, files, signed manifest, signed launcher,
    // release files, withdrawn_for. A field added in the middle would shift the values in this and
    // the other positional lists below.
    EXPECT_EQ(parse_state(R"({"files": {}, "signedManifest": {"sequence": 3, "keys": []},)"
                          R"( "releaseFiles": ["a"], "manifestVersion": "7"})"),
              (LocalState{"7", {}, SignedRecord{3, {}}, {}, {"a"}, {}}));

    // The paths must rise strictly, each greater than the one before, which rules out both a wrong
    // order and a repeat. The writer's byte order is therefore part of the format, not just a
    // matter of looks.
    const std::string refused[] = {
        R"({"files": {}, "releaseFiles": ["b", "a"]})",  // out of byte order
        R"({"files": {}, "releaseFiles": ["a", "a"]})",  // twice
        R"({"files": {}, "releaseFiles": ["a"], "releaseFiles": ["b"]})",
        R"({"files": {}, "releaseFiles": "a"})",
        R"({"files": {}, "releaseFiles": [1]})",
        R"({"files": {}, "releaseFiles": [null]})",
        R"({"files": {}, "releaseFiles": [["a"]]})",
        R"({"files": {}, "releaseFiles": [{}]})",
        R"({"files": {}, "releaseFiles": {}})",
    };
    for (const auto& text : refused) EXPECT_EQ(parse_state(text), std::nullopt) << text;
}

// The sequence whose withdrawn files went, last; absent in older files.
TEST(LocalStateFile, WithdrawnForHasExactBytesAndIsReadStrictly) {
    LocalState state;
    state.signed_manifest = SignedRecord{4, {}};
    // Lower than the sequence of the signed manifest, and further down the number is read with no
    // signed manifest at all: the two values are not tied to each other.
    state.withdrawn_for = 3;
    const std::string bytes = state_json(state);
    EXPECT_TRUE(bytes.ends_with("\n  },\n  \"withdrawnFor\": 3\n}")) << bytes;
    EXPECT_EQ(parse_state(bytes), state);
    state.withdrawn_for.reset();
    // An unset value drops the name altogether. Writing null instead would make a file that the
    // reader refuses.
    EXPECT_EQ(state_json(state).find("withdrawnFor"), std::string::npos);
    EXPECT_EQ(parse_state(R"({"files": {}, "withdrawnFor": 18446744073709551615})")->withdrawn_for,
              18446744073709551615u);
    EXPECT_EQ(parse_state(R"({"files": {}})")->withdrawn_for, std::nullopt);
    // The number one above the 64-bit maximum must be refused, not wrapped round to 0. The last
    // case repeats the name with an equal value, which is still a repeat.
    for (const char* refused : {R"({"files": {}, "withdrawnFor": -1})",
                                R"({"files": {}, "withdrawnFor": 1.5})",
                                R"({"files": {}, "withdrawnFor": "3"})",
                                R"({"files": {}, "withdrawnFor": null})",
                                R"({"files": {}, "withdrawnFor": [3]})",
                                R"({"files": {}, "withdrawnFor": 18446744073709551616})",
                                R"({"files": {}, "withdrawnFor": 1, "withdrawnFor": 1})"})
        EXPECT_EQ(parse_state(refused), std::nullopt) << refused;
}

TEST(LocalStateFile, ControlCharactersUseStandardEscapes) {
    TempDir dir;
    LocalState state;
    // The literal gives 10 characters, counting the tab and the newline as one each. The zero byte
    // is added as a separate string, because it would end a plain C string; with the backslash the
    // version is 12 characters long.
    state.manifest_version = std::string("tab\tnl\nnul", 10) + std::string(1, '\0') + "\\";
    ASSERT_TRUE(save_state(dir.path(), state).ok());
    EXPECT_NE(read_bytes(dir / ".launcher-state.json").find(R"("tab\tnl\nnul\u0000\\")"),
              std::string::npos);
    EXPECT_EQ(load_state(dir.path()), state);
}

TEST(LocalStateFile, ToleratesExtraMembersAndMissingOptionalOnes) {
    TempDir dir;
    // "y" appears twice inside the skipped "x" and does no harm, as repeats count only among the
    // names the reader itself looks at. The record's members also come in another order than the
    // writer uses.
    write_bytes(dir / ".launcher-state.json", R"({"x": [1, {"y": 1, "y": 2}], "files": {
        "a": {"hash": "h", "modified": 5, "size": 3, "owner": "me"}}, "z": null})");
    LocalState expected;
    expected.files["a"] = {"h", 3, 5};
    const LocalState loaded = load_state(dir.path());
    EXPECT_EQ(loaded, expected);

    // The next save drops the extra members.
    ASSERT_TRUE(save_state(dir.path(), loaded).ok());
    // state_json gives exactly the bytes save_state puts in the file, so the tests can use either
    // one as the expected content.
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json"), state_json(expected));
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json").find("owner"), std::string::npos);

    // "files" may be missing here, just as "manifestVersion" was above; each then keeps its empty
    // default.
    write_bytes(dir / ".launcher-state.json", R"({"manifestVersion": "9"})");
    EXPECT_EQ(load_state(dir.path()).manifest_version, "9");
    EXPECT_TRUE(load_state(dir.path()).files.empty());
}

TEST(LocalStateFile, AnythingMalformedGivesTheEmptyState) {
    // A valid record, used below to show that a repeated path is refused although both records are
    // good and equal.
    const std::string record = R"({"size": 1, "modified": 2, "hash": "h"})";
    // One bad record costs the whole state, not just its own entry, and so does anything but white
    // space after the closing brace. The last case ends a string with \xc3, the first byte of a
    // two-byte UTF-8 character whose second byte never comes.
    const std::string cases[] = {
        "",
        "{",
        "x",
        "[]",
        R"([{"manifestVersion": "1", "files": {}}])",
        "null",
        R"({"manifestVersion": "1", "files": {}} {})",
        R"({"manifestVersion": "1", "files": {}} x)",
        R"({"manifestVersion": 1})",
        R"({"manifestVersion": "1", "manifestVersion": "1"})",
        R"({"files": []})",
        R"({"files": {"a": {"size": 1, "hash": "h"}}})",
        R"({"files": {"a": {"modified": 1, "hash": "h"}}})",
        R"({"files": {"a": {"size": 1, "modified": 2}}})",
        R"({"files": {"a": {"size": -1, "modified": 2, "hash": "h"}}})",
        R"({"files": {"a": {"size": 1, "modified": 2.5, "hash": "h"}}})",
        R"({"files": {"a": {"size": "1", "modified": 2, "hash": "h"}}})",
        R"({"files": {"a": {"size": 1, "modified": 2, "hash": 3}}})",
        R"({"files": {"a": {"size": 1, "size": 1, "modified": 2, "hash": "h"}}})",
        R"({"files": {"a": )" + record + R"(, "a": )" + record + "}}",
        R"({"files": {"a": 1}})",
        "{\"manifestVersion\": \"\xc3\"}",
    };
    TempDir dir;
    // A well-formed file with the same record loads first. This proves that the empty states below
    // come from the faults in the texts and not from the record or the folder.
    write_bytes(dir / ".launcher-state.json",
                R"({"manifestVersion": "1", "files": {"a": )" + record + "}}");
    ASSERT_EQ(load_state(dir.path()).files.size(), 1u);
    for (const auto& text : cases) {
        write_bytes(dir / ".launcher-state.json", text);
        EXPECT_EQ(load_state(dir.path()), LocalState{}) << text;
    }
}

TEST(LocalStateFile, NamesInsideSkippedValuesAreNotTheReadersOwn) {
    // Unknown members are passed over whole: the names inside them are
    // neither read nor counted, and the reading goes on after them.
    const struct {
        std::string text;
        LocalState expected;
    } accepted[] = {
        {R"({"x": {"manifestVersion": 1, "files": 2}, "manifestVersion": "1", "files": {},)"
         R"( "y": [{"files": []}, [3]]})",
         {"1", {}, {}, {}, {}, {}}},
        {R"({"files": {"a": {"size": 1, "x": {"size": "no", "hash": 1}, "modified": 2,)"
         R"( "hash": "h", "y": [[{"modified": []}]]}}})",
         {"", {{"a", {"h", 1, 2}}}, {}, {}, {}, {}}},
    };
    for (const auto& c : accepted) EXPECT_EQ(parse_state(c.text), c.expected) << c.text;

    // In the third text "modified" and "hash" stand only inside the skipped "x", so the record
    // still lacks them. parse_state is called directly because load_state gives an empty state for
    // a refusal and for a valid empty file alike.
    const std::string refused[] = {
        // Known names after a skipped value are counted and read.
        R"({"manifestVersion": "1", "x": {"manifestVersion": 1}, "manifestVersion": "1"})",
        R"({"files": {"a": {"size": 1, "modified": 2, "hash": "h", "x": [{"size": 1}], "size": 3}}})",
        R"({"files": {"a": {"size": 1, "x": {"modified": 2, "hash": "h"}}}})",
        // Skipped values are still checked as JSON.
        "{\"x\": [\"\xc3\"], \"files\": {}}",
        "{\"files\": {\"a\": {\"size\": 1, \"modified\": 2, \"hash\": \"h\", "
        "\"x\": {\"\xc3\": 1}}}}",
        R"({"x": [1, {"y": }], "files": {}})",
        // Known members never hold an object or an array.
        R"({"manifestVersion": ["1"]})",
        R"({"manifestVersion": {}})",
        R"({"files": {"a": []}})",
        R"({"files": {"a": {"size": [1], "modified": 2, "hash": "h"}}})",
        R"({"files": {"a": {"size": 1, "modified": 2, "hash": {}}}})",
    };
    for (const auto& text : refused) EXPECT_EQ(parse_state(text), std::nullopt) << text;
}

TEST(LocalStateFile, AFileThatAlreadyHoldsTheBytesIsLeftAlone) {
    TempDir dir;
    const fs::path file = dir / ".launcher-state.json";
    ASSERT_TRUE(save_state(dir.path(), sample_state()).ok());
    // Set back by an hour so that a rewrite shows up: two writes in quick succession could get the
    // same time on a file system with coarse time stamps.
    const auto old_time = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, old_time);

    ASSERT_TRUE(save_state(dir.path(), sample_state()).ok());
    EXPECT_EQ(fs::last_write_time(file), old_time);

    // Any other bytes are replaced: other content, or the same records spelled otherwise.
    LocalState changed = sample_state();
    // The time goes from …789 to …790, so the text keeps its length. A check that compared only
    // sizes would wrongly leave the old file in place.
    changed.files["Wow.exe"].modified += 1;
    ASSERT_TRUE(save_state(dir.path(), changed).ok());
    EXPECT_EQ(read_bytes(file), state_json(changed));
    // The first text is the same JSON with one byte more, the second lacks its opening brace.
    // Neither equals the bytes to be saved, so what the file means does not count, only its bytes.
    for (const std::string& other : {state_json(changed) + " ", state_json(changed).substr(1)}) {
        write_bytes(file, other);
        ASSERT_TRUE(save_state(dir.path(), changed).ok());
        EXPECT_EQ(read_bytes(file), state_json(changed));
    }
}

TEST(LocalStateFile, ManyRecordsRoundTrip) {
    LocalState state;
    state.manifest_version = "v";
    // The number i is in each name, so no two paths are equal. They are added in number order but
    // written in byte order, where "d10/" comes before "d2/".
    for (int i = 0; i < 5000; ++i) {
        // Appended piece by piece: "d" + std::to_string(…) trips GCC 12's
        // false -Wrestrict warning at -O3.
        std::string path = "d";
        path += std::to_string(i % 37);
        path += "/f";
        path += std::to_string(i);
        state.files[path] = {kHashA, static_cast<std::uint64_t>(i),
                             static_cast<std::uint64_t>(i) * 1000};
    }
    TempDir dir;
    ASSERT_TRUE(save_state(dir.path(), state).ok());
    EXPECT_EQ(load_state(dir.path()), state);
}

TEST(LocalStateFile, MissingFileGivesTheEmptyState) {
    TempDir dir;
    EXPECT_FALSE(state_exists(dir.path()));
    EXPECT_EQ(load_state(dir.path()), LocalState{});
    // A missing folder is treated like a missing file, so a caller needs no check of its own
    // before loading.
    EXPECT_EQ(load_state(dir / "no such folder"), LocalState{});
}

TEST(LocalStateFile, FolderInPlaceOfTheStateFile) {
    TempDir dir;
    fs::create_directory(dir / ".launcher-state.json");
    // Only a regular file counts as an existing state; the name being taken is not enough.
    EXPECT_FALSE(state_exists(dir.path()));
    EXPECT_EQ(load_state(dir.path()), LocalState{});

    // The temporary file can be written, and the save fails only when it is moved onto the folder.
    // That is why the error names the final path here.
    auto saved = save_state(dir.path(), sample_state());
    ASSERT_FALSE(saved.ok());
    const auto* io = saved.error().get_if<UpdateError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, dir / ".launcher-state.json");
    EXPECT_TRUE(io->source);
    // The temporary file stays behind, complete; the next save overwrites it.
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json.tmp"), state_json(sample_state()));
    EXPECT_TRUE(fs::is_directory(dir / ".launcher-state.json"));
}

TEST(LocalStateFile, WriteFailureNamesTheTemporaryFileAndKeepsTheOldState) {
    TempDir dir;
    ASSERT_TRUE(save_state(dir.path(), sample_state()).ok());
    const std::string before = read_bytes(dir / ".launcher-state.json");

    // The temporary file cannot be created: a folder holds its name (works as root too).
    fs::create_directory(dir / ".launcher-state.json.tmp");
    // The failure comes before the old file is touched. The error names the temporary path, which
    // tells this case from a failed move, where the final path is named.
    auto saved = save_state(dir.path(), LocalState{});
    ASSERT_FALSE(saved.ok());
    const auto* io = saved.error().get_if<UpdateError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, dir / ".launcher-state.json.tmp");
    EXPECT_TRUE(io->source);
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json"), before);
    EXPECT_EQ(load_state(dir.path()), sample_state());

    // A "game folder" that is a file is named as the failing path.
    auto into_file = save_state(dir / ".launcher-state.json", LocalState{});
    ASSERT_FALSE(into_file.ok());
    // The error names the path that was passed as the folder, not a temporary file below it, since
    // the fault lies with the folder itself.
    EXPECT_EQ(into_file.error().get_if<UpdateError::Io>()->path, dir / ".launcher-state.json");
    EXPECT_EQ(read_bytes(dir / ".launcher-state.json"), before);
}

TEST(LocalStateFile, PipeInPlaceOfTheStateFileIsNotWaitedOn) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes in folders";
#else
    TempDir dir;
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // so here, so a plain open in load_state would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / ".launcher-state.json").c_str(), 0644), 0);
    EXPECT_EQ(load_state(dir.path()), LocalState{});
    EXPECT_FALSE(state_exists(dir.path()));

    // The first pipe stays in place, so the save meets a pipe under both names: it must not wait
    // on the old state while comparing bytes, nor on the temporary file while writing.
    ASSERT_EQ(::mkfifo((dir / ".launcher-state.json.tmp").c_str(), 0644), 0);
    auto saved = save_state(dir.path(), sample_state());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display_text(),
              (dir / ".launcher-state.json.tmp").string() + ": is not a regular file");
#endif
}

TEST(LocalStateFile, LinksAreNeverWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links, and Windows only for administrators";
#else
    // The target lies in a second folder, as a write through the link would change a file outside
    // the game folder.
    TempDir dir, elsewhere;
    elsewhere.write("victim", "keep me");
    // The temporary file as a link: refused, and the file it points to kept.
    fs::create_symlink(elsewhere / "victim", dir / ".launcher-state.json.tmp");
    auto saved = save_state(dir.path(), sample_state());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display_text(),
              (dir / ".launcher-state.json.tmp").string() +
                  ": is a symbolic link, which the launcher does not follow");
    EXPECT_EQ(read_bytes(elsewhere / "victim"), "keep me");

    // The state file as a link: replaced by the new file, its target kept.
    fs::remove(dir / ".launcher-state.json.tmp");
    fs::create_symlink(elsewhere / "victim", dir / ".launcher-state.json");
    ASSERT_TRUE(save_state(dir.path(), sample_state()).ok());
    // Moving a file onto a link replaces the link itself, so a regular file now has the name, and
    // "victim" keeps its content.
    EXPECT_FALSE(fs::is_symlink(dir / ".launcher-state.json"));
    EXPECT_EQ(load_state(dir.path()), sample_state());
    EXPECT_EQ(read_bytes(elsewhere / "victim"), "keep me");
#endif
}

TEST(LocalStateFile, ReadOnlyFolder) {
    if (auto why = folder_permissions_do_not_apply())
        GTEST_SKIP() << *why << "; see the test above";
    TempDir dir;
    ASSERT_TRUE(save_state(dir.path(), sample_state()).ok());
    // Without write permission no new name can be made in the folder, so the temporary file fails;
    // read and execute still let the old state be loaded.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // The empty state differs from the stored one on purpose: saving the same bytes again would
    // write nothing and so succeed even here.
    auto saved = save_state(dir.path(), LocalState{});
    // Restored before the checks, because a failing ASSERT leaves the test at once and would leave
    // the folder read-only.
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_FALSE(saved.ok());
    const auto* io = saved.error().get_if<UpdateError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, dir / ".launcher-state.json.tmp");
    EXPECT_EQ(io->source, std::errc::permission_denied);
    EXPECT_EQ(load_state(dir.path()), sample_state());
}

// Also shows that the limit on the file's size leaves room for a hundred thousand records. The
// largest time is about 10^14, well within 64 bits.
TEST(LocalStateFile, HundredThousandRecordsRoundTrip) {
    TempDir dir;
    LocalState state;
    state.manifest_version = "big";
    for (std::uint64_t i = 0; i < 100000; ++i)
        state.files["Data/d" + std::to_string(i % 100) + "/File" + std::to_string(i) + ".MPQ"] = {
            kHashA, i, i * 1'000'000'007};
    ASSERT_TRUE(save_state(dir.path(), state).ok());
    EXPECT_EQ(load_state(dir.path()), state);
}

// Shapes of a state file whose values cost far more memory than their bytes
// (a set node per unknown name, a string per key) are refused, and a file
// larger than any this launcher writes is not read at all.
TEST(LocalStateFile, CheapValuesAndHugeFilesAreRefused) {
    // Joins n numbered items with commas and none at the end: many(2, "\"u", "\": 0") gives "u0":
    // 0,"u1": 0. The number makes each name different, so a refusal can't come from a repeat.
    const auto many = [](std::size_t n, const std::string& head, const std::string& tail) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            out += head + std::to_string(i) + tail;
        }
        return out;
    };
    const auto keys = [&](std::size_t n) {
        return R"({"files": {}, "signedManifest": {"sequence": 1, "keys": [)" +
               many(n, "\"", "\"") + "]}}";
    };
    const auto names = [&](std::size_t n) {
        return R"({"files": {"a": {"size": 1, "modified": 2, "hash": "h", )" +
               many(n, "\"u", "\": 0") + "}}}";
    };
    // Each limit is tested on both sides: 16 keys pass and 17 do not; 1024 unknown names pass
    // beside the three known ones, and one more refuses the whole text.
    EXPECT_EQ(parse_state(keys(16))->signed_manifest->keys.size(), 16u);
    EXPECT_EQ(parse_state(keys(17)), std::nullopt);
    EXPECT_EQ(parse_state(names(1024))->files.size(), 1u);
    EXPECT_EQ(parse_state(names(1025)), std::nullopt);

    // A good state padded with white space to twice the largest manifest and
    // a byte is not read.
    TempDir dir;
    {
        // The inner block closes the stream before the size is checked and the file is loaded.
        std::ofstream out(dir / ".launcher-state.json", std::ios::binary);
        const std::string text = state_json(sample_state());
        out << text;
        const std::string spaces(1 << 20, ' ');
        // What is missing after the text is written in blocks of 1 MiB while more than one block
        // is left. The rest is then between 1 byte and a full block, so substr can cut it from the
        // same string: 2.5 MiB would be two blocks and then half of one.
        std::uint64_t left = 2 * build::kMaxDocumentBytes + 1 - text.size();
        for (; left > spaces.size(); left -= spaces.size()) out << spaces;
        out << spaces.substr(0, left);
        ASSERT_TRUE(out.flush());
    }
    ASSERT_EQ(fs::file_size(dir / ".launcher-state.json"), 2 * build::kMaxDocumentBytes + 1);
    // White space after the closing brace is valid JSON, so the text would parse as the sample
    // state if it were read. The empty state can only come from the size.
    EXPECT_EQ(load_state(dir.path()), LocalState{});
}
