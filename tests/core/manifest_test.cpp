/*
 * Pins down how a manifest is read from JSON, checked and written back. parse_manifest turns text
 * into a Manifest, validate_manifest turns that into a CheckedManifest with lower-case hashes or
 * reports the first fault, and manifest_json writes the text that parse_manifest must read back
 * unchanged. Most tests are tables of cases run through one loop. Errors are compared by their
 * message text, so the wording and the order in which faults are found are part of what is tested.
 */
#include "core/manifest/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using namespace dunmarr;
using namespace std::string_literals;

namespace {

// 64 lower-case hexadecimal digits: a form validate_manifest accepts and leaves as it is, so it
// can stand in expected values too.
const std::string kHash(64, 'a');

// For an error of another kind this returns a text that matches no expected message. The
// comparison then fails and shows what the error was, where a plain access would go through a null
// pointer.
std::string manifest_message(const UpdateError& error) {
    const auto* manifest = error.get_if<UpdateError::Manifest>();
    return manifest ? manifest->message : "not a Manifest error: " + error.display_text();
}

// A document with one entry whose members are given as raw JSON text.
std::string one_file(const std::string& members) {
    // The members are pasted in unchecked, so a case can leave one out, repeat it or give it the
    // wrong type. Messages name this entry files[0].
    return R"({"version": "1", "files": [{)" + members + "}]}";
}

// Size and hash are valid by default, so a test that gives only a path can fail only because of
// that path.
ManifestFile file(std::string path, std::string hash = kHash) {
    return {std::move(path), 1, std::move(hash)};
}

// The version is the same "1" that one_file writes, so a manifest built here can be compared with
// one parsed from such a text.
Manifest with_files(std::vector<ManifestFile> files) {
    Manifest m;
    m.version = "1";
    m.files = std::move(files);
    return m;
}

}  // namespace

TEST(ParseManifest, ReadsEveryMemberAndSkipsUnknownOnes) {
    // The size is 2^64 - 1, the largest a 64-bit field can hold. The repeated "x" is inside an
    // unknown member, where repeats are not looked for. The member "mode" is unknown as well and
    // is skipped.
    auto m = parse_manifest(R"( {
        "version": "3.3.5a-12", "generatedAtUtc": "2024-05-01T10:00:00Z", "baseUrl": "../cdn",
        "extra": {"nested": [1, {"x": 1, "x": 2}], "y": null},
        "files": [
            {"path": "Data/common.MPQ", "size": 18446744073709551615, "hash": "ABC", "mode": 420},
            {"path": "Wow.exe", "size": 0, "hash": ""}
        ]
    } )");
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    EXPECT_EQ(m->version, "3.3.5a-12");
    EXPECT_EQ(m->generated_at_utc, "2024-05-01T10:00:00Z");
    EXPECT_EQ(m->base_url, "../cdn");
    ASSERT_EQ(m->files.size(), 2u);
    // The hash "ABC" comes through as written, with its length and letter case untouched. Judging
    // and lower-casing hashes is left to validate_manifest.
    EXPECT_EQ(m->files[0], (ManifestFile{"Data/common.MPQ", 18446744073709551615u, "ABC"}));
    EXPECT_EQ(m->files[1], (ManifestFile{"Wow.exe", 0, ""}));
}

// A block map is an offer: members of the wrong type or shape read as no map,
// never as a broken manifest.
TEST(ParseManifest, BlockMapMembersAreOptionalAndNeverAnError) {
    const std::string map(64, 'C');
    // Only entry a has a usable pair. Each of the others has one thing wrong: the size is text,
    // the map is a number, the size is 4095, the map is not hexadecimal, or the size is absent.
    auto m = parse_manifest(R"({"version": "1", "files": [
        {"path": "a", "size": 9, "hash": "", "blockSize": 4096, "blockMap": ")" + map + R"("},
        {"path": "b", "size": 9, "hash": "", "blockSize": "4096", "blockMap": ")" + map + R"("},
        {"path": "c", "size": 9, "hash": "", "blockSize": 4096, "blockMap": 7},
        {"path": "d", "size": 9, "hash": "", "blockSize": 4095, "blockMap": ")" + map + R"("},
        {"path": "e", "size": 9, "hash": "", "blockSize": 4096, "blockMap": "xyz"},
        {"path": "f", "size": 9, "hash": "", "blockMap": ")" + map + R"("}
    ]})");
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    // The hashes in the text are empty, which validation would refuse. Valid ones are put in so
    // that it gets through and the maps can be looked at.
    for (auto& f : m->files) f.hash = std::string(64, '0');
    auto checked = validate_manifest(*m);
    ASSERT_TRUE(checked.ok()) << checked.error().display_text();
    const std::vector<ManifestFile>& files = (*checked)->files;
    EXPECT_EQ(files[0].block_size, 4096u);
    // The upper-case digits of the document come out in lower case, like those of a hash.
    EXPECT_EQ(files[0].block_map, std::string(64, 'c'));
    for (std::size_t i = 1; i < files.size(); ++i) {
        // Size and map are dropped together. Entry c has a valid block size of 4096 but no usable
        // map, and ends with 0.
        EXPECT_EQ(files[i].block_size, 0u) << files[i].path;
        EXPECT_EQ(files[i].block_map, "") << files[i].path;
    }
    // What is forgiven is a member's value. A repeated name is a fault of the document, so it is
    // an error even for an optional member.
    EXPECT_FALSE(parse_manifest(R"({"version": "1", "files": [
        {"path": "a", "size": 9, "hash": "", "blockSize": 1, "blockSize": 2}]})").ok())
        << "a repeated member is still refused";
}

// `keep` marks a file as the player's once installed. Only true does: any
// other value leaves the file enforced, which is what a launcher that does not
// know the member makes of it, and a repeat is refused like any other.
TEST(ParseManifest, KeepIsTrueOrTheFileIsEnforced) {
    // Entry a alone has a real true. The text "true", the number 1 and the array [true] must not
    // be converted to it, and g leaves the member out.
    auto m = parse_manifest(R"({"version": "1", "files": [
        {"path": "a", "size": 9, "hash": ")" + kHash + R"(", "keep": true},
        {"path": "b", "size": 9, "hash": ")" + kHash + R"(", "keep": false},
        {"path": "c", "size": 9, "hash": ")" + kHash + R"(", "keep": "true"},
        {"path": "d", "size": 9, "hash": ")" + kHash + R"(", "keep": 1},
        {"path": "e", "size": 9, "hash": ")" + kHash + R"(", "keep": null},
        {"path": "f", "size": 9, "hash": ")" + kHash + R"(", "keep": [true]},
        {"path": "g", "size": 9, "hash": ")" + kHash + R"("}
    ]})");
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    ASSERT_EQ(m->files.size(), 7u);
    EXPECT_TRUE(m->files[0].keep);
    for (std::size_t i = 1; i < m->files.size(); ++i)
        EXPECT_FALSE(m->files[i].keep) << m->files[i].path;
    auto repeated = parse_manifest(R"({"version": "1", "files": [
        {"path": "a", "size": 9, "hash": ")" + kHash + R"(", "keep": true, "keep": true}]})");
    ASSERT_FALSE(repeated.ok());
    // The message names the object by its place in the list, so a repeat can be found in a long
    // manifest.
    EXPECT_EQ(manifest_message(repeated.error()), R"(duplicate member "keep" in files[0])");
    // A true elsewhere is the wrong type where it is known, and skipped where it is not.
    EXPECT_FALSE(parse_manifest(R"({"version": true, "files": []})").ok());
    EXPECT_FALSE(parse_manifest(R"({"version": "1", "files": [true]})").ok());
    // At the top of the document "keep" is not a known member, so it is skipped whatever its
    // value.
    EXPECT_TRUE(parse_manifest(R"({"version": "1", "keep": true, "files": []})").ok());
}

// So is a chunk map.
TEST(ParseManifest, ChunkMapIsOptionalAndNeverAnError) {
    const std::string map(64, 'D');
    // Entry d has the right length of 64 characters, but its last one is a g. Checking the length
    // alone would let it through.
    auto m = parse_manifest(R"({"version": "1", "files": [
        {"path": "a", "size": 9, "hash": "", "chunkMap": ")" + map + R"("},
        {"path": "b", "size": 9, "hash": "", "chunkMap": 7},
        {"path": "c", "size": 9, "hash": "", "chunkMap": "xyz"},
        {"path": "d", "size": 9, "hash": "", "chunkMap": ")" + std::string(63, 'd') + R"(g"}
    ]})");
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    // As with the block maps, valid hashes replace the empty ones so that validation gets as far
    // as giving a result.
    for (auto& f : m->files) f.hash = std::string(64, '0');
    auto checked = validate_manifest(*m);
    ASSERT_TRUE(checked.ok()) << checked.error().display_text();
    const std::vector<ManifestFile>& files = (*checked)->files;
    EXPECT_EQ(files[0].chunk_map, std::string(64, 'd'));
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i].chunk_map, "") << files[i].path;
}

// So is a torrent: the file then comes from the servers alone. A manifest
// with torrents written back keeps them.
TEST(ParseManifest, TorrentMemberIsAnOfferNeverAnError) {
    const std::string name(64, 'D');
    // Entry e has 65 digits, one too many. Entry c holds a whole object, which must be passed over
    // without its inner names being taken for members of the entry.
    auto m = parse_manifest(R"({"version": "1", "files": [
        {"path": "a", "size": 9, "hash": "", "torrent": ")" + name + R"("},
        {"path": "b", "size": 9, "hash": "", "torrent": 7},
        {"path": "c", "size": 9, "hash": "", "torrent": {"info": {"name": "x"}}},
        {"path": "d", "size": 9, "hash": "", "torrent": "not-a-hash"},
        {"path": "e", "size": 9, "hash": "", "torrent": ")" + name + R"(0"},
        {"path": "f", "size": 9, "hash": ""}
    ]})");
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    for (auto& f : m->files) f.hash = std::string(64, '0');
    auto checked = validate_manifest(*m);
    ASSERT_TRUE(checked.ok()) << checked.error().display_text();
    const std::vector<ManifestFile>& files = (*checked)->files;
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[0].torrent, std::string(64, 'd'));
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i].torrent, "") << files[i].path;

    // The checked manifest is written, so the name read back is the lower-case form and not the
    // one in the first text.
    auto again = parse_manifest(manifest_json(**checked));
    ASSERT_TRUE(again.ok()) << again.error().display_text();
    EXPECT_EQ(again->files[0].torrent, std::string(64, 'd'));
}

// Mirrors are an offer too: anything but an array of strings reads as none.
TEST(ParseManifest, MirrorsAreAnArrayOfStringsOrNone) {
    // One element that is not a string discards the whole list. In the case with the 7, the valid
    // address before it is lost too, so a half-read list is never offered.
    const struct {
        const char* mirrors;
        std::vector<std::string> expected;
    } cases[] = {
        {R"(["https://a.example/g/", "../b/"])", {"https://a.example/g/", "../b/"}},
        {R"([])", {}},
        {R"("https://a.example/g/")", {}},
        {R"(["https://a.example/g/", 7])", {}},
        {R"([["nested"], "x"])", {}},
        {R"({"a": "b"})", {}},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(R"({"version": "1", "mirrors": )" + std::string(c.mirrors) +
                                R"(, "files": [{"path": "a", "size": 1, "hash": ""}]})");
        ASSERT_TRUE(m.ok()) << c.mirrors << ": " << m.error().display_text();
        EXPECT_EQ(m->mirrors, c.expected) << c.mirrors;
        EXPECT_EQ(m->files.size(), 1u) << c.mirrors << ": the reading went on after it";
    }
}

TEST(ParseManifest, AcceptsAByteOrderMarkAndDeepUnknownValues) {
    // 64 levels in all: the document, `files`, the entry and 61 of the value.
    const auto deep = [](std::size_t levels) {
        // Opens and closes the given number of arrays inside each other, with nothing in the
        // innermost.
        return std::string(levels, '[') + std::string(levels, ']');
    };
    // Both unknown values reach the same depth. "x" lies under the document, so text(63) gives 1 +
    // 63 = 64 levels; "y" lies under the document, the list and the entry, so it gets two fewer
    // arrays: 3 + 61 = 64. text(64) makes both one level too deep.
    const auto text = [&](std::size_t levels) {
        // The three bytes in front are the UTF-8 byte order mark. The s suffix makes one operand a
        // std::string, without which two character arrays could not be added.
        return "\xEF\xBB\xBF" + R"({"version": "1", "x": )"s + deep(levels) +
               R"(, "files": [{"path": "a", "size": 0, "hash": "", "y": )" + deep(levels - 2) +
               "}]}";
    };
    auto m = parse_manifest(text(63));
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    // Nothing of the mark or of the deep values is left in the result.
    EXPECT_EQ(m->files, std::vector<ManifestFile>{(ManifestFile{"a", 0, ""})});
    auto deeper = parse_manifest(text(64));
    ASSERT_FALSE(deeper.ok());
    EXPECT_EQ(manifest_message(deeper.error()), "nested deeper than 64 levels");
}

// Shapes of a manifest whose values cost far more memory than their bytes:
// each is read with a bounded number of them kept.
TEST(ParseManifest, CheapValuesDoNotPileUpInMemory) {
    // Joins n pieces with commas and none after the last, as JSON demands. The callback gets the
    // index, so it can make each piece different.
    const auto many = [](std::size_t n, const auto& one) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            out += one(i);
        }
        return out;
    };
    // An unknown name is kept to find a repeat: 1024 of them in one object.
    const auto names = [&](std::size_t n) {
        // Gives u0, u1 and so on. The names have to differ, or the error would be about a repeat
        // and not about their number.
        return many(n, [](std::size_t i) { return "\"u" + std::to_string(i) + "\": 0"; });
    };
    // "version" and "files" are known and do not count, so exactly 1024 unknown names still pass.
    EXPECT_TRUE(parse_manifest(R"({"version": "1", "files": [], )" + names(1024) + "}").ok());
    // The document, an entry and an object standing where the list should be are each held to the
    // limit. In the last case the count is reported instead of the wrong type.
    const struct {
        std::string text;
        std::string message;
    } refused[] = {
        {R"({"version": "1", "files": [], )" + names(1025) + "}",
         "more than 1024 unknown members in the document"},
        {one_file(R"("path": "a", "size": 1, "hash": "", )" + names(1025)),
         "more than 1024 unknown members in files[0]"},
        {R"({"version": "1", "files": {)" + names(1025) + "}}",
         "more than 1024 unknown members in files"},
    };
    for (const auto& c : refused) {
        auto m = parse_manifest(c.text);
        ASSERT_FALSE(m.ok()) << c.message;
        EXPECT_EQ(manifest_message(m.error()), c.message);
    }

    // Mirrors: more than 64 are no offer, and no more of them are kept.
    const auto mirrors = [&](std::size_t n) {
        // Each mirror is an empty string, a pair of quotes and nothing more. The reader counts it
        // like any other string.
        return R"({"version": "1", "files": [], "mirrors": [)" +
               many(n, [](std::size_t) { return std::string(R"("")"); }) + "]}";
    };
    auto offered = parse_manifest(mirrors(64));
    ASSERT_TRUE(offered.ok());
    EXPECT_EQ(offered->mirrors.size(), 64u);
    auto too_many = parse_manifest(mirrors(65));
    ASSERT_TRUE(too_many.ok());
    // One mirror too many drops all of them, not just the last, and the document stays valid.
    EXPECT_TRUE(too_many->mirrors.empty());

    // Entries too short to hold a whole hash: more of them than the text
    // holds valid ones (96 bytes each) end the list kept, and the error is
    // the one validate_manifest gives (the first such entry).
    const auto entries = [&](std::size_t n) {
        // Entry 0 takes 37 bytes with its empty hash, far fewer than the 96 of the shortest valid
        // entry.
        const auto entry = [](std::size_t i) {
            return R"({"path": "f)" + std::to_string(i) + R"(", "size": 0, "hash": ""})";
        };
        return R"({"version": "1", "files": [)" + many(n, entry) + "]}";
    };
    auto one = parse_manifest(entries(1));
    ASSERT_TRUE(one.ok()) << one.error().display_text();
    EXPECT_EQ(one->files.size(), 1u);
    // The text is about 409,000 bytes long. At 96 bytes each that has room for some 4,260 valid
    // entries, so a list of 10,000 must hold entries that cannot be valid, and the reader may stop
    // keeping them.
    auto crowded = parse_manifest(entries(10000));
    ASSERT_FALSE(crowded.ok());
    // The error comes from the reading here, before validate_manifest is called, but has the
    // wording that function would use for the first entry.
    EXPECT_EQ(manifest_message(crowded.error()), "bad SHA-256 for f0");
}

TEST(ParseManifest, OptionalMembersDefaultToEmptyAndAnEmptyListIsValid) {
    auto m = parse_manifest(R"({"version": "", "files": []})");
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    // An empty version is accepted as long as the member is present; leaving it out is an error in
    // the next test. Members that are absent keep the values of a default Manifest.
    EXPECT_EQ(*m, Manifest{});
    EXPECT_TRUE(validate_manifest(*m).ok());
}

TEST(ParseManifest, RefusesMalformedDocuments) {
    // Sizes must be plain digits that fit in 64 bits: -0 and 1e3 are refused though they are whole
    // numbers, and 18446744073709551616 is 2^64, one above the largest accepted. The last two
    // cases fix the order of faults: broken JSON comes before a wrong type seen earlier in the
    // text, and within an entry the missing path is reported before the wrong size and hash that
    // are there.
    const struct {
        const char* name;
        std::string text;
        std::string message;  // expected part of the message; empty: any (the JSON reader's own)
    } cases[] = {
        {"empty", "", ""},
        {"not an object", R"([{"version": "1", "files": []}])", "must be a JSON object"},
        {"trailing data", R"({"version": "1", "files": []} x)", ""},
        {"second document", R"({"version": "1", "files": []}{})", ""},
        {"invalid UTF-8", "{\"version\": \"\xff\", \"files\": []}", ""},
        {"missing version", R"({"files": []})", R"(missing member "version")"},
        {"missing files", R"({"version": "1"})", R"(missing member "files")"},
        {"version not text", R"({"version": 1, "files": []})",
         R"(member "version" must be a string)"},
        {"baseUrl not text", R"({"version": "1", "baseUrl": null, "files": []})",
         R"("baseUrl" must be a string)"},
        {"files not a list", R"({"version": "1", "files": {}})",
         R"(member "files" must be an array)"},
        {"entry not an object", R"({"version": "1", "files": ["a"]})",
         "files[0] must be an object"},
        {"repeated top member", R"({"version": "1", "version": "2", "files": []})",
         R"(duplicate member "version" in the document)"},
        {"repeated unknown member", R"({"version": "1", "x": 1, "x": 1, "files": []})",
         R"(duplicate member "x")"},
        {"repeated entry member", R"({"version": "1", "files": [{}, {"path": "a", "path": "b"}]})",
         R"(duplicate member "path" in files[1])"},
        {"missing path", one_file(R"("size": 1, "hash": "")"),
         R"(missing member "path" in files[0])"},
        {"missing size", one_file(R"("path": "a", "hash": "")"),
         R"(missing member "size" in files[0])"},
        {"missing hash", one_file(R"("path": "a", "size": 1)"),
         R"(missing member "hash" in files[0])"},
        {"negative size", one_file(R"("path": "a", "size": -1, "hash": "")"),
         "must be a non-negative integer"},
        {"fractional size", one_file(R"("path": "a", "size": 1.5, "hash": "")"),
         "must be a non-negative integer"},
        {"exponent size", one_file(R"("path": "a", "size": 1e3, "hash": "")"),
         "must be a non-negative integer"},
        {"quoted size", one_file(R"("path": "a", "size": "1", "hash": "")"),
         "must be a non-negative integer"},
        {"size beyond 64 bits",
         one_file(R"("path": "a", "size": 18446744073709551616, "hash": "")"),
         "must be a non-negative integer"},
        {"numeric hash", one_file(R"("path": "a", "size": 1, "hash": 12)"),
         R"(member "hash" in files[0] must be a string)"},
        {"numeric path", one_file(R"("path": 1, "size": 1, "hash": "")"),
         R"(member "path" in files[0] must be a string)"},
        {"size minus zero", one_file(R"("path": "a", "size": -0, "hash": "")"),
         "must be a non-negative integer"},
        {"data after a NUL byte", R"({"version": "1", "files": []})"s + '\0' + "x", ""},
        {"unpaired surrogate escape", R"({"version": "\udc00", "files": []})", ""},
        {"repeated member in a files object", R"({"version": "1", "files": {"a": 1, "a": 2}})",
         R"(duplicate member "a" in files)"},
        // The whole text is read before its content is judged.
        {"broken text after a wrong type", R"({"version": 1, "files": [})", "parse error"},
        {"first bad entry, first bad member",
         R"({"version": "1", "files": [{"size": "1", "hash": 2}, {}]})",
         R"(missing member "path" in files[0])"},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(c.text);
        ASSERT_FALSE(m.ok()) << c.name;
        ASSERT_EQ(m.error().kind(), UpdateError::Kind::Manifest) << c.name;
        const std::string message = manifest_message(m.error());
        EXPECT_FALSE(message.empty()) << c.name;
        // An empty expected text is found at position 0 of any message, so those cases check only
        // that there is a message and that its kind is right.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        // display_text is the same message with a fixed prefix; both forms are pinned here.
        EXPECT_EQ(m.error().display_text(), "invalid manifest: " + message) << c.name;
    }
}

TEST(ParseManifest, NamesInsideSkippedValuesAreNotTheReadersOwn) {
    // Unknown members and values of the wrong type are passed over whole: the
    // names inside them are neither read nor counted, and the reading goes on
    // after them.
    const struct {
        const char* name;
        std::string text;
        // The whole manifest is compared, so a name picked up from a skipped value would show as a
        // changed member or an extra file.
        Manifest expected;
    } accepted[] = {
        {"known names in unknown members",
         R"({"x": {"version": 1, "files": 2}, "version": "1", "files": [], "y": [{"files": {}}]})",
         with_files({})},
        {"known names in an entry's unknown members",
         one_file(R"("path": "a", "x": {"path": 1, "size": "no"}, "size": 1, "hash": "h",)"
                  R"( "y": [{"hash": 2}, [3]])"),
         with_files({file("a", "h")})},
    };
    for (const auto& c : accepted) {
        auto m = parse_manifest(c.text);
        ASSERT_TRUE(m.ok()) << c.name << ": " << m.error().display_text();
        EXPECT_EQ(*m, c.expected) << c.name;
    }

    // The full text is compared here, so the cases tell which of two possible faults is reported.
    // A repeat inside a value of the wrong type is not noticed; the type is. In an object in place
    // of the files list, its own names are checked for repeats (the test above has such a case),
    // but names deeper inside it are not. Invalid UTF-8 is refused even in values and names that
    // are skipped.
    const struct {
        const char* name;
        std::string text;
        std::string message;  // the whole message
    } refused[] = {
        {"repeated names in a value of the wrong type",
         R"({"version": {"a": 1, "a": 2}, "files": []})", R"(member "version" must be a string)"},
        {"repeated names in an entry member of the wrong type",
         one_file(R"("path": ["a", {"b": 1, "b": 2}], "size": 1, "hash": "")"),
         R"(member "path" in files[0] must be a string)"},
        {"nested values in a files object",
         R"({"version": "1", "files": {"a": {"b": 1, "b": 2}, "c": [[]]}})",
         R"(member "files" must be an array)"},
        {"an element of files that is an array",
         R"({"version": "1", "files": [{"path": "a", "size": 1, "hash": ""}, [{"path": "b"}],)"
         R"( {"path": "c"}]})",
         "files[1] must be an object"},
        {"a repeated member after a files object",
         R"({"version": "1", "files": {"a": {}}, "version": "2"})",
         R"(duplicate member "version" in the document)"},
        {"a repeated member after the files array", R"({"files": [], "version": "1", "files": []})",
         R"(duplicate member "files" in the document)"},
        {"a repeated entry member after a skipped one",
         one_file(R"("path": "a", "x": {"path": "b"}, "path": "c")"),
         R"(duplicate member "path" in files[0])"},
        {"invalid UTF-8 in a skipped string",
         "{\"version\": \"1\", \"x\": [\"\xff\"], \"files\": []}", "a string is not valid UTF-8"},
        {"invalid UTF-8 in a skipped name",
         one_file("\"path\": \"a\", \"x\": {\"\xff\": 1}, \"size\": 1, \"hash\": \"\""),
         "a string is not valid UTF-8"},
        {"empty text", "", "parse error at byte 0: The document is empty."},
    };
    for (const auto& c : refused) {
        auto m = parse_manifest(c.text);
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_EQ(manifest_message(m.error()), c.message) << c.name;
    }
}

TEST(CheckManifestPath, AppliesTheRulesInOrder) {
    // The rules run in a fixed order: empty, forbidden character, plain relative path, reserved
    // for the launcher, Windows file name. CON.part breaks the last two and is reported as
    // reserved. Device names count in any letter case and with an extension, as in nul.tar.gz, and
    // even with a space before the dot; com10 and lpt0 are ordinary names. A superscript two
    // counts as a digit, so COM² is refused.
    const struct {
        // A std::string and not a const char*, because one case holds a NUL byte in the middle and
        // would be cut short there.
        std::string path;
        const char* rule;  // nullptr: allowed
    } cases[] = {
        {"Wow.exe", nullptr},
        {"Data/enUS/patch 3.MPQ", nullptr},
        {"Données/ñ.txt", nullptr},
        {"....x", nullptr},
        {"CONSOLE/com10.txt", nullptr},
        {"auxiliary.txt", nullptr},
        {"x.con", nullptr},
        {"lpt0", nullptr},
        {".hidden/..x", nullptr},
        // The launcher's own names collide only at the top of the folder.
        {"sub/launcher.local.json", nullptr},
        {"data/.launcher-state.json", nullptr},
        {"sub/.launcher-update/x", nullptr},
        {"sub/.launcher-next/x", nullptr},
        {".launcher-state.json.tmp.bak", nullptr},
        {"launcher.local.jsonx/y", nullptr},
        {"patch.part.bak", nullptr},
        {"x.parts/y", nullptr},
        {"", "is empty"},
        {"a\\b", "contains a forbidden character"},
        {"C:x", "contains a forbidden character"},
        {"file.txt:stream", "contains a forbidden character"},
        {"a\0b"s, "contains a forbidden character"},
        {"/a", "is not a plain relative path"},
        {"a/", "is not a plain relative path"},
        {"/", "is not a plain relative path"},
        {"a//b", "is not a plain relative path"},
        {"./a", "is not a plain relative path"},
        {"a/./b", "is not a plain relative path"},
        {"a/../b", "is not a plain relative path"},
        {"..", "is not a plain relative path"},
        {".", "is not a plain relative path"},
        {".launcher-state.json", "is reserved for the launcher"},
        {"LAUNCHER.LOCAL.JSON", "is reserved for the launcher"},
        {"launcher.local.json", "is reserved for the launcher"},
        {"x/y.Part", "is reserved for the launcher"},
        {"Data/Patch.PART", "is reserved for the launcher"},
        {".part", "is reserved for the launcher"},
        // Where the launcher writes a file, neither a file nor a folder may go.
        {".launcher-update", "is reserved for the launcher"},
        {".launcher-write-test", "is reserved for the launcher"},
        {".launcher-state.json.tmp", "is reserved for the launcher"},
        {".launcher-state.json.tmp/x", "is reserved for the launcher"},
        {".Launcher-State.JSON/x", "is reserved for the launcher"},
        {"launcher.local.json/x", "is reserved for the launcher"},
        {"LAUNCHER.LOCAL.JSON.TMP", "is reserved for the launcher"},
        {".launcher-update/a/b", "is reserved for the launcher"},
        {".launcher-next", "is reserved for the launcher"},
        {".Launcher-Next/" + std::string(64, 'a'), "is reserved for the launcher"},
        {"x.part/y", "is reserved for the launcher"},
        {"Data/big.MPQ.Part/chunk", "is reserved for the launcher"},
        {"CON", "is not a valid file name on Windows"},
        {"Data/aux.txt", "is not a valid file name on Windows"},
        {"nul.tar.gz", "is not a valid file name on Windows"},
        {"Con .log", "is not a valid file name on Windows"},
        {"com1", "is not a valid file name on Windows"},
        {"LPT9.dat/x", "is not a valid file name on Windows"},
        {"COM\u00b2", "is not a valid file name on Windows"},
        {"conout$", "is not a valid file name on Windows"},
        {"x.", "is not a valid file name on Windows"},
        {"...", "is not a valid file name on Windows"},
        {"x ", "is not a valid file name on Windows"},
        {"dir./x", "is not a valid file name on Windows"},
        {"a<b", "is not a valid file name on Windows"},
        {"what?", "is not a valid file name on Windows"},
        {"star*", "is not a valid file name on Windows"},
        {"pipe|", "is not a valid file name on Windows"},
        {"say\"hi\"", "is not a valid file name on Windows"},
        {"tab\there", "is not a valid file name on Windows"},
        {"esc\x1b[31m", "is not a valid file name on Windows"},
        // The first failing rule decides.
        {"CON.part", "is reserved for the launcher"},
        {"/a\\b", "contains a forbidden character"},
        {"../x.part", "is not a plain relative path"},
    };
    for (const auto& c : cases) {
        auto result = check_manifest_path(c.path);
        if (!c.rule) {
            EXPECT_TRUE(result.ok()) << c.path << ": " << result.error().display_text();
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.path;
        // The path is quoted exactly as given, control characters and NUL included, so the whole
        // message can be built from the table.
        EXPECT_EQ(manifest_message(result.error()), "path " + c.path + " " + c.rule);
    }
}

// Sizes that add up to 2^64 or more would wrap every sum made of them.
TEST(ValidateManifest, RefusesSizesAddingUpToMoreThanTheLimit) {
    // 2^63, half the range of 64 bits. Two of them add up to 2^64, which wraps to 0 and would pass
    // a check made only on the final sum. In the same way UINT64_MAX + 2 wraps to 1, and four
    // halves plus 5 wrap to 5.
    const std::uint64_t half = std::uint64_t{1} << 63;
    const struct {
        std::vector<std::uint64_t> sizes;
        bool valid;
    } cases[] = {
        {{kMaxManifestTotal}, true},
        {{kMaxManifestTotal - 1, 1}, true},
        {{kMaxManifestTotal, 1}, false},
        {{half, half}, false},  // 0 in 64 bits
        {{UINT64_MAX, 2}, false},
        {{half, half, half, half, 5}, false},
    };
    for (const auto& c : cases) {
        std::vector<ManifestFile> files;
        for (const std::uint64_t size : c.sizes) {
            // The running number makes each name different (f0, f1 and so on), so no case can fail
            // because of a repeated path.
            std::string name = "f";
            name += std::to_string(files.size());
            files.push_back({std::move(name), size, kHash});
        }
        auto result = validate_manifest(with_files(files));
        EXPECT_EQ(result.ok(), c.valid) << c.sizes.size() << " files, first " << c.sizes[0];
        // The error is read only when there is one. A case that wrongly passes has already been
        // reported by the line above.
        if (!c.valid && !result.ok()) {
            // The number is 2^62. The limit itself is allowed: a single file of kMaxManifestTotal
            // bytes passes, and one byte more in a second file does not.
            EXPECT_EQ(manifest_message(result.error()),
                      "the files add up to more than 4611686018427387904 bytes");
        }
    }
}

TEST(ValidateManifest, LowerCasesHashesAndKeepsOrder) {
    // The first hash mixes upper and lower case. The paths are given as b, then a, so a validation
    // that sorted the list would show.
    auto m = validate_manifest(with_files(
        {file("b", std::string(32, 'A') + std::string(32, 'f')), file("a", std::string(64, '0'))}));
    ASSERT_TRUE(m.ok()) << m.error().display_text();
    const std::vector<ManifestFile>& files = (*m)->files;
    EXPECT_EQ(files[0].path, "b");
    EXPECT_EQ(files[0].hash, std::string(32, 'a') + std::string(32, 'f'));
    EXPECT_EQ(files[1].hash, std::string(64, '0'));
}

TEST(ValidateManifest, ReportsTheFirstBadEntry) {
    // Within an entry the path rule comes first, then the repeat, then the hash: in a, A the
    // second has an empty hash but is reported as a repeat. Files that lie in another file are
    // looked for only when the whole list has passed, so the bad hash of c wins over a/b lying in
    // a. Names are compared in their Unicode lower-case form: U+0130 becomes i followed by U+0307,
    // which is the second name of that case.
    const struct {
        const char* name;
        std::vector<ManifestFile> files;
        std::string message;
    } cases[] = {
        {"path rule",
         {file("ok"), file("a//b"), file("")},
         "path a//b is not a plain relative path"},
        {"case-insensitive repeat",
         {file("Data/Common.MPQ"), file("data/common.mpq")},
         "duplicate path data/common.mpq"},
        {"exact repeat", {file("x"), file("x")}, "duplicate path x"},
        {"non-ASCII letters differing in case",
         {file("Données/É.txt"), file("données/é.txt")},
         "duplicate path données/é.txt"},
        {"length-changing lower-case form",
         {file("\u0130"), file("i\u0307")},
         "duplicate path i\u0307"},
        {"63 digits", {file("a", std::string(63, 'a'))}, "bad SHA-256 for a"},
        {"65 digits", {file("a", std::string(65, 'a'))}, "bad SHA-256 for a"},
        {"letter g", {file("a", std::string(63, 'a') + "g")}, "bad SHA-256 for a"},
        {"non-ASCII digit", {file("a", std::string(62, 'a') + "é")}, "bad SHA-256 for a"},
        {"hash checked after the repeat", {file("a"), file("A", "")}, "duplicate path A"},
        {"a file that is also a folder",
         {file("Interface/x"), file("Interface")},
         "path Interface/x lies in Interface, which is listed as a file"},
        {"a folder deeper down, in other letter case",
         {file("data/Sub"), file("Data/sub/x.bin")},
         "path Data/sub/x.bin lies in Data/sub, which is listed as a file"},
        {"after every hash",
         {file("a"), file("a/b"), file("c", "")},
         "bad SHA-256 for c"},
    };
    for (const auto& c : cases) {
        auto result = validate_manifest(with_files(c.files));
        ASSERT_FALSE(result.ok()) << c.name;
        // A repeat is named in its later spelling. For a file used as a folder, the folder is
        // spelled as in the longer path: the list says data/Sub, the message Data/sub.
        EXPECT_EQ(manifest_message(result.error()), c.message) << c.name;
    }
    // Different names that only look alike are not repeats.
    Manifest distinct = with_files({file("straße"), file("strasse"), file("ǅ/x"), file("dz/x"),
                                    file("ab"), file("a/b"), file("Data/sub"), file("Data/subx/y")});
    // Lower-casing does not turn ß into ss, nor the single letter ǅ into the two letters dz, so
    // those names stay apart. Data/sub is a file and Data/subx/y begins with the same letters, but
    // the folder is subx: a comparison by prefix has to end at a slash.
    EXPECT_TRUE(validate_manifest(distinct).ok());
}

TEST(GameFilePath, AppendsEachSegment) {
    const std::filesystem::path dir = "/games/dunmarr";
    EXPECT_EQ(game_file_path(dir, "Wow.exe"), dir / "Wow.exe");
    EXPECT_EQ(game_file_path(dir, "Data/enUS/patch 3.MPQ"), dir / "Data" / "enUS" / "patch 3.MPQ");
    // The expected parts are made from u8 literals, so they are read as UTF-8 whatever the
    // system's own encoding for narrow strings is. The segments of a manifest path have to be
    // converted the same way.
    EXPECT_EQ(game_file_path(dir, "Données/ñ.txt"),
              dir / std::filesystem::path(u8"Données") / std::filesystem::path(u8"ñ.txt"));
}

TEST(ValidateManifest, HundredThousandEntries) {
    std::string doc = R"({"version": "big", "files": [)";
    // The files are spread over 100 folders with 1000 in each, and the number in the name keeps
    // each path different. Comparing each path with all the others would take about five thousand
    // million steps, so a check written that way would show here.
    for (int i = 0; i < 100000; ++i) {
        if (i > 0) doc += ',';
        doc += R"({"path": "Data/d)" + std::to_string(i % 100) + "/File" + std::to_string(i) +
               R"(.MPQ", "size": )" + std::to_string(i) + R"(, "hash": ")" + std::string(64, 'A') +
               "\"}";
    }
    // The closing brackets are added to a copy, so doc stays open and can take one more entry
    // further down.
    auto manifest = parse_manifest(doc + "]}");
    ASSERT_TRUE(manifest.ok()) << manifest.error().display_text();
    ASSERT_EQ(manifest->files.size(), 100000u);
    // Moved in, which saves a copy of 100,000 entries; manifest is not read after this.
    auto checked = validate_manifest(std::move(*manifest));
    ASSERT_TRUE(checked.ok()) << checked.error().display_text();
    EXPECT_EQ((*checked)->files.back().hash, std::string(64, 'a'));

    // The same list with the first path again at its end, in other letter case.
    auto repeated = parse_manifest(doc + R"(,{"path": "data/D0/file0.mpq", "size": 0, "hash": ")" +
                                   std::string(64, 'a') + "\"}]}");
    ASSERT_TRUE(repeated.ok());
    // The repeat is the last entry and its original the first, so it is found only if the paths of
    // the whole list are remembered. Data/d0/File0.MPQ and data/D0/file0.mpq have the same
    // lower-case form.
    auto invalid = validate_manifest(std::move(*repeated));
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().display_text(), "invalid manifest: duplicate path data/D0/file0.mpq");
}

// Only validate_manifest makes a checked manifest, so a manifest read but not
// checked cannot be handed to the update run's phases.
static_assert(!std::is_constructible_v<CheckedManifest, Manifest>);
// The copying form is checked as well as the moving one. is_constructible also gives false for a
// constructor that exists but is private, so the class may keep one for validate_manifest to use.
static_assert(!std::is_constructible_v<CheckedManifest, const Manifest&>);

// The path checks publishing makes before it reads any file give what
// validate_manifest gives for the same list.
TEST(CheckManifestPaths, GivesTheErrorsOfTheValidation) {
    // Two cases show the order. In a, A, b:c the repeat is reported, because entries are taken one
    // after the other. In x/y, x/y/z, q: the bad character in the last path is reported, because a
    // file inside another file is looked for only after all of them.
    const struct {
        std::vector<std::string_view> paths;
        std::string message;  // empty: accepted
    } cases[] = {
        {{}, ""},
        {{"Wow.exe", "Data/common.MPQ", "Données/é.txt"}, ""},
        {{"ok", "a:b"}, "path a:b contains a forbidden character"},
        {{"a/../b"}, "path a/../b is not a plain relative path"},
        {{".launcher-state.json"}, "path .launcher-state.json is reserved for the launcher"},
        {{"Data/aux.txt"}, "path Data/aux.txt is not a valid file name on Windows"},
        {{"Data/Common.MPQ", "data/common.mpq"}, "duplicate path data/common.mpq"},
        {{"a", "A", "b:c"}, "duplicate path A"},
        {{"Interface/x", "interface"},
         "path Interface/x lies in Interface, which is listed as a file"},
        {{"x/y", "x/y/z", "q:"}, "path q: contains a forbidden character"},
    };
    for (const auto& c : cases) {
        const std::string name = c.paths.empty() ? "no paths" : std::string(c.paths.back());
        auto checked = check_manifest_paths(c.paths);
        EXPECT_EQ(checked.ok() ? "" : manifest_message(checked.error()), c.message) << name;
        std::vector<ManifestFile> files;
        // file() adds a valid size and hash, so validate_manifest can find fault only with the
        // paths, and both functions must then give the same message.
        for (const std::string_view path : c.paths) files.push_back(file(std::string(path)));
        auto validated = validate_manifest(with_files(files));
        EXPECT_EQ(validated.ok() ? "" : manifest_message(validated.error()), c.message) << name;
    }
}

TEST(WriteManifest, DocumentLayout) {
    Manifest manifest;
    manifest.version = "1";
    manifest.generated_at_utc = "2024-05-01T10:00:00Z";
    // Only path, size and hash are given. The other fields keep their defaults, and the writer
    // leaves their members out.
    manifest.files = {{"a b", 3, std::string(64, 'f')}};
    // The text is compared byte for byte: order of members, two spaces for each level and one
    // newline at the end. "baseUrl" is written even when it is empty.
    EXPECT_EQ(manifest_json(manifest),
              "{\n"
              "  \"version\": \"1\",\n"
              "  \"generatedAtUtc\": \"2024-05-01T10:00:00Z\",\n"
              "  \"baseUrl\": \"\",\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"path\": \"a b\",\n"
              "      \"size\": 3,\n"
              "      \"hash\": \"" +
                  std::string(64, 'f') +
                  "\"\n"
                  "    }\n"
                  "  ]\n"
                  "}\n");
}

TEST(WriteManifest, SignedMembersComeBeforeTheFiles) {
    Manifest manifest;
    manifest.version = "1";
    manifest.generated_at_utc = "2024-05-01T10:00:00Z";
    manifest.expires_at_utc = "2024-05-31T10:00:00Z";
    manifest.sequence = 12;
    // The expiry and the sequence stand between the generation time and "baseUrl". An empty list
    // is written as [] on one line.
    EXPECT_EQ(manifest_json(manifest),
              "{\n"
              "  \"version\": \"1\",\n"
              "  \"generatedAtUtc\": \"2024-05-01T10:00:00Z\",\n"
              "  \"expiresAtUtc\": \"2024-05-31T10:00:00Z\",\n"
              "  \"sequence\": 12,\n"
              "  \"baseUrl\": \"\",\n"
              "  \"files\": []\n"
              "}\n");
}

// The coming release's announcement is a manifest with its activation time,
// which a launcher that knows nothing of it skips.
TEST(WriteManifest, ActivationTimeReadsBackAndIsOptional) {
    Manifest manifest;
    manifest.version = "2";
    manifest.activates_at_utc = "2027-01-10T18:00:00Z";
    const std::string text = manifest_json(manifest);
    EXPECT_NE(text.find("\"activatesAtUtc\": \"2027-01-10T18:00:00Z\""), std::string::npos);
    auto read = parse_manifest(text);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, manifest);
    // reset() makes the time absent, and then the member is not written at all, not even as an
    // empty string.
    manifest.activates_at_utc.reset();
    EXPECT_EQ(manifest_json(manifest).find("activatesAtUtc"), std::string::npos);
    auto wrong = parse_manifest(R"({"version":"2","files":[],"activatesAtUtc":7})");
    ASSERT_TRUE(wrong.ok());
    // A value of the wrong type reads as present but empty, not as absent, so code that uses the
    // time can still see that one was announced.
    EXPECT_EQ(wrong->activates_at_utc, std::optional<std::string>(""));
}

TEST(WriteManifest, MirrorsAndBlockMaps) {
    Manifest manifest;
    manifest.version = "2";
    manifest.base_url = "files";
    manifest.mirrors = {"https://cdn.example.org/g/", "../m/"};
    // The values are given by position: path, size, hash, block size, block map.
    manifest.files = {{"big", 5000, kHash, 4096, std::string(64, 'b')}};
    // Mirrors come after "baseUrl" and before the files, one to a line; without any, as in the
    // tests above, the member is left out.
    EXPECT_EQ(manifest_json(manifest),
              "{\n"
              "  \"version\": \"2\",\n"
              "  \"generatedAtUtc\": \"\",\n"
              "  \"baseUrl\": \"files\",\n"
              "  \"mirrors\": [\n"
              "    \"https://cdn.example.org/g/\",\n"
              "    \"../m/\"\n"
              "  ],\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"path\": \"big\",\n"
              "      \"size\": 5000,\n"
              "      \"hash\": \"" +
                  kHash +
                  "\",\n"
                  "      \"blockSize\": 4096,\n"
                  "      \"blockMap\": \"" +
                  std::string(64, 'b') +
                  "\"\n"
                  "    }\n"
                  "  ]\n"
                  "}\n");
}

TEST(WriteManifest, KeepIsWrittenOnlyForThePlayersFiles) {
    Manifest manifest;
    manifest.version = "3";
    // The 0 and the empty string only fill the places before keep. They mean no block map, so no
    // block members may appear in the text. The second file has the default false, and nothing is
    // written for it.
    manifest.files = {{"WTF/Config.wtf", 40, kHash, 0, "", true}, {"realmlist.wtf", 30, kHash}};
    EXPECT_EQ(manifest_json(manifest),
              "{\n"
              "  \"version\": \"3\",\n"
              "  \"generatedAtUtc\": \"\",\n"
              "  \"baseUrl\": \"\",\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"path\": \"WTF/Config.wtf\",\n"
              "      \"size\": 40,\n"
              "      \"hash\": \"" +
                  kHash +
                  "\",\n"
                  "      \"keep\": true\n"
                  "    },\n"
                  "    {\n"
                  "      \"path\": \"realmlist.wtf\",\n"
                  "      \"size\": 30,\n"
                  "      \"hash\": \"" +
                  kHash +
                  "\"\n"
                  "    }\n"
                  "  ]\n"
                  "}\n");
}

// What the writer puts in a document the reader takes back, member for member.
TEST(WriteManifest, ReadsBackAsWritten) {
    // Starts each case from the same valid manifest with one file and applies the given change to
    // it, so a case shows only what is special about it.
    const auto manifest = [](auto&& change) {
        Manifest m = with_files({file("Wow.exe")});
        change(m);
        return m;
    };
    const struct {
        const char* name;
        Manifest manifest;
    } cases[] = {
        {"no files", Manifest{}},
        {"one file", manifest([](Manifest&) {})},
        {"every member",
         manifest([](Manifest& m) {
             m.generated_at_utc = "2024-05-01T10:00:00Z";
             m.base_url = "../cdn/";
             m.mirrors = {"https://a.example/", "m/"};
             // The largest 64-bit value shows that the number is kept as an integer all the way. A
             // double holds whole numbers exactly only up to 2^53 and would change it.
             m.sequence = UINT64_MAX;
             m.expires_at_utc = "2024-05-31T10:00:00Z";
             m.files.push_back({"Data/common.MPQ", UINT64_MAX, kHash, 4096, std::string(64, 'c')});
             m.files.push_back({"WTF/Config.wtf", 40, kHash, 0, "", true});
             // Each of the three added files sets a different optional field, so a failure points
             // to the member that got lost.
             m.files.push_back({"Data/patch.MPQ", 9, kHash, 0, "", false, std::string(64, 'd')});
         })},
        {"sequence 0 and an empty expiry",
         manifest([](Manifest& m) {
             // Zero and the empty string are the values most easily mistaken for unset ones. The
             // manifest read back must still equal the one written.
             m.sequence = 0;
             m.expires_at_utc = "";
         })},
        {"text that JSON escapes",
         manifest([](Manifest& m) {
             // Holds a quote, a backslash, a tab and a control character, all of which JSON must
             // escape, and then characters of two, three and four bytes in UTF-8.
             m.version = "3 \"quoted\" \\ \t\x01 é \u20ac \U0001F600";
             // check_manifest_path would refuse this path for its backslash. It does no harm here
             // because neither the writing nor the reading applies the path rules.
             m.files[0].path = "Données/\"x\"\\y\n";
         })},
    };
    for (const auto& c : cases) {
        const std::string written = manifest_json(c.manifest);
        auto read = parse_manifest(written);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().display_text();
        // The comparison covers the whole manifest, and on a failure the written text is shown, so
        // a member that was not written can be told from one that was not read.
        EXPECT_EQ(*read, c.manifest) << c.name << ":\n" << written;
    }
}
