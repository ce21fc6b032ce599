#include "tools/publish.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/chunks/chunk_map.h"
#include "core/files/check_file.h"
#include "core/files/sha256.h"
#include "core/manifest/manifest.h"
#include "core/self_update/launcher_record.h"
#include "core/text/utc_time.h"
#include "core/trust/signed_document.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace dunmarr::tools;
using dunmarr::test::FakeService;

namespace {

// Three threads hash the files, so tests that compare whole path lists also show that the order
// does not depend on which file finishes first.
PublishOptions options_for(const fs::path& dir) {
    PublishOptions options;
    options.game_dir = dir;
    options.version = "3.3.5a-7";
    options.threads = 3;
    return options;
}

// Keeps the manifest's own order instead of sorting, so comparing the result checks the order as
// well as the set of paths.
std::vector<std::string> paths_of(const Manifest& manifest) {
    std::vector<std::string> paths;
    for (const auto& file : manifest.files) paths.push_back(file.path);
    return paths;
}

// Runs the built dunmarr-cli with a shell command line; returns its exit status.
int run_cli(const std::string& arguments) {
    // The shell splits the arguments, so a path containing a space would need its own quotes.
    const std::string command =
        std::string(DUNMARR_CLI_PATH) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. A run ended by a signal gives -1, which
    // no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Publish, RoundTripThroughTheLauncherSide) {
    TempDir dir;
    const fs::path game = dir / "game";
    write_bytes(game / "Wow.exe", "MZ executable");
    write_bytes(game / "Data/common.MPQ", std::string(3 * (1 << 20) + 5, 'x'));
    write_bytes(game / "Data/enUS/patch 3.MPQ", "patch");
    write_bytes(game / "Données/é.txt", "é");
    write_bytes(game / "empty", "");
    write_bytes(game / "data2/.launcher-state.json", "not the launcher's: deeper down");
    fs::create_directories(game / "Cache" / "empty folder");
    // The launcher's own files stay out of the manifest.
    for (const char* own :
         {".launcher-state.json", ".launcher-state.json.tmp", ".Launcher-Update",
          "launcher.local.json", ".launcher-write-test", "Data/big.MPQ.part", "x.PART"})
        write_bytes(game / own, "launcher");

    PublishOptions options = options_for(game);
    options.base_url = "files";
    options.chunk_maps = false;  // block maps, as --block-size asks
    const fs::path manifest_file = game / "version.json";  // inside the folder: not listed
    write_bytes(manifest_file, R"({"version": "3.3.5a-6", "sequence": 4000000041, "files": []})");
    auto published = publish(options, manifest_file);
    ASSERT_TRUE(published.ok()) << published.error();
    EXPECT_EQ(paths_of(*published),
              (std::vector<std::string>{"Data/common.MPQ", "Data/enUS/patch 3.MPQ", "Données/é.txt",
                                        "Wow.exe", "data2/.launcher-state.json", "empty"}));
    EXPECT_FALSE(fs::exists(game / "version.json.tmp"));
    // Files larger than a block get a block map beside the manifest, named by its hash.
    const ManifestFile& common = published->files[0];
    EXPECT_EQ(common.block_size, 1u << 20);
    const std::string map = read_bytes(game / "blocks" / common.block_map);
    EXPECT_EQ(map.size(), 4u * 32);
    Sha256 map_hash;
    map_hash.update(map.data(), map.size());
    EXPECT_EQ(map_hash.finish_hex(), common.block_map);
    Sha256 first_block;
    first_block.update(std::string(1 << 20, 'x').data(), 1 << 20);
    const auto digest = first_block.finish();
    EXPECT_EQ(map.substr(0, 32), std::string(reinterpret_cast<const char*>(digest.data()), 32));
    EXPECT_EQ(published->files[1].block_map, "") << "one block or less: no map";

    auto parsed = parse_manifest(read_bytes(manifest_file));
    ASSERT_TRUE(parsed.ok()) << parsed.error().display_text();
    EXPECT_EQ(*parsed, *published);
    EXPECT_EQ(parsed->version, "3.3.5a-7");
    EXPECT_EQ(parsed->base_url, "files");
    EXPECT_EQ(parsed->sequence, 4000000042u)
        << "one above the manifest it replaces, ahead of the time";
    EXPECT_EQ(parsed->generated_at_utc.size(), 20u);  // 2024-05-01T10:00:00Z
    EXPECT_TRUE(parsed->generated_at_utc.ends_with('Z'));
    auto valid = validate_manifest(*parsed);
    ASSERT_TRUE(valid.ok()) << valid.error().display_text();
    const Manifest& validated = **valid;
    EXPECT_EQ(validated, *parsed) << "hashes are already lower case";

    for (const ManifestFile& entry : validated.files) {
        auto checked = check_file(game_file_path(game, entry.path), entry, nullptr);
        ASSERT_TRUE(checked.ok()) << entry.path;
        EXPECT_TRUE(*checked) << entry.path;
    }
    EXPECT_EQ(validated.files[0].size, 3u * (1 << 20) + 5);
    EXPECT_EQ(validated.files[5].hash,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The maps folder, inside the game folder here, is not part of the game.
    auto again = publish(options, manifest_file);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(paths_of(*again), paths_of(*published));
}

// A block map holds the SHA-256 of every block, the last one short; a file of
// one block or less has none.
TEST(Publish, BlockMapsCoverEveryBlock) {
    TempDir dir;
    constexpr std::size_t kBlock = 4096;
    const std::size_t sizes[] = {kBlock, kBlock + 1, 2 * kBlock, 2 * kBlock + 1};
    for (const std::size_t size : sizes) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + size);
        write_bytes(dir / "game" / ("f" + std::to_string(size)), data);
    }
    PublishOptions options = options_for(dir / "game");
    options.block_size = kBlock;
    options.chunk_maps = false;
    std::vector<std::string> maps;
    auto manifest = build_manifest(options, {}, &maps);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    for (std::size_t i = 0; i < manifest->files.size(); ++i) {
        const ManifestFile& entry = manifest->files[i];
        const std::string data = read_bytes(dir / "game" / entry.path);
        std::string expected;
        if (data.size() > kBlock) {
            for (std::size_t at = 0; at < data.size(); at += kBlock) {
                Sha256 block;
                block.update(data.data() + at, std::min(kBlock, data.size() - at));
                const auto digest = block.finish();
                expected.append(reinterpret_cast<const char*>(digest.data()), digest.size());
            }
        }
        EXPECT_EQ(maps[i], expected) << entry.path;
        EXPECT_EQ(entry.block_size, expected.empty() ? 0 : kBlock) << entry.path;
        EXPECT_EQ(entry.block_map.empty(), expected.empty()) << entry.path;
    }
}

// Files past 1 MiB get a chunk map, written beside the manifest under its
// SHA-256, that reads back as a map of the file; smaller ones get none.
TEST(Publish, ChunkMapsOfTheLargerFiles) {
    TempDir dir;
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_bytes(dir / "game" / "Data" / "big.MPQ", big);
    write_bytes(dir / "game" / "Data" / "one.MPQ", std::string(1 << 20, 'x'));
    PublishOptions options = options_for(dir / "game");
    auto manifest = publish(options, dir / "www" / "version.json");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    ASSERT_EQ(paths_of(*manifest), (std::vector<std::string>{"Data/big.MPQ", "Data/one.MPQ"}));
    const ManifestFile& entry = manifest->files[0];
    EXPECT_TRUE(entry.block_map.empty());
    ASSERT_EQ(entry.chunk_map.size(), 64u);
    const std::string map_bytes = read_bytes(dir / "www" / "blocks" / entry.chunk_map);
    Sha256 named;
    named.update(map_bytes.data(), map_bytes.size());
    EXPECT_EQ(named.finish_hex(), entry.chunk_map);
    auto map = parse_chunk_map(map_bytes, big.size());
    ASSERT_TRUE(map.ok()) << map.error();
    std::size_t at = 0;
    for (const Chunk& chunk : map->chunks) {
        Sha256 hash;
        hash.update(big.data() + at, chunk.size);
        EXPECT_EQ(hash.finish(), chunk.digest) << at;
        at += chunk.size;
    }
    EXPECT_TRUE(manifest->files[1].chunk_map.empty()) << "1 MiB is not past the threshold";
    EXPECT_TRUE(manifest->files[1].block_map.empty());

    // Renamed in the next release: a player on this one fetches the new map alone.
    fs::rename(dir / "game" / "Data" / "big.MPQ", dir / "game" / "Data" / "bigger.MPQ");
    PublishSummary summary;
    auto renamed = publish(options, dir / "www" / "version.json", &summary);
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    ASSERT_TRUE(summary.previous);
    EXPECT_EQ(summary.previous->added, 1u);
    EXPECT_EQ(summary.previous->removed, 1u);
    EXPECT_EQ(summary.previous->fetch_bytes, map_bytes.size());
}

TEST(Publish, RefusesPathsTheLauncherWouldRefuse) {
    // All these names can be created on Linux but not used on Windows. "aux" is a device name
    // there even with an extension, and a trailing dot or space is dropped. The two spellings of
    // common.MPQ would be one file, and the message names the later one in path order. This case
    // needs a file system that tells capitals from small letters.
    const struct {
        std::vector<const char*> files;
        std::string message;
    } cases[] = {
        {{"ok", "a:b"}, "path a:b contains a forbidden character"},
        {{"dir\\name/x"}, "path dir\\name/x contains a forbidden character"},
        {{"Data/Common.MPQ", "data/common.mpq"}, "duplicate path data/common.mpq"},
        {{"Data/aux.txt"}, "path Data/aux.txt is not a valid file name on Windows"},
        {{"notes. "}, "path notes.  is not a valid file name on Windows"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so that a bad name from one case cannot cause the error
        // expected in the next.
        TempDir dir;
        for (const char* name : c.files) write_bytes(dir / name, "x");
        auto manifest = build_manifest(options_for(dir.path()));
        ASSERT_FALSE(manifest.ok()) << c.message;
        EXPECT_EQ(manifest.error(), c.message);
    }
    TempDir dir;
    // The byte 0xFF does not occur in valid UTF-8, so the name cannot be written as a manifest
    // path.
    write_bytes(dir / "bad\xff", "x");
    auto manifest = build_manifest(options_for(dir.path()));
    ASSERT_FALSE(manifest.ok());
    EXPECT_NE(manifest.error().find("not valid UTF-8"), std::string::npos);
}

TEST(Publish, ReportsTheFileThatFailedNotTheOnesItCancelled) {
    // /proc/self/mem is a regular file of size 0 whose reads fail, even for root.
    TempDir dir;
    const fs::path big = dir / "a.bin";
    // resize_file needs an existing file. Growing it to 32 MiB fills it with zeros without writing
    // them one by one.
    write_bytes(big, "");
    fs::resize_file(big, 32u << 20);  // still being hashed when "b" fails
    std::error_code ec;
    fs::create_symlink("/proc/self/mem", dir / "b", ec);
    if (ec) GTEST_SKIP() << "cannot link to /proc/self/mem";
    auto options = options_for(dir.path());
    // One thread for each file, so "b" fails while the other thread is still busy with a.bin.
    options.threads = 2;
    auto manifest = build_manifest(options);
    ASSERT_FALSE(manifest.ok());
    // a.bin comes first in path order, so taking the first error by order would blame the file
    // that was merely stopped.
    EXPECT_TRUE(manifest.error().starts_with((dir / "b").string() + ": ")) << manifest.error();
}

// An empty folder is a valid game with no files, while a folder that does not exist is an error.
// The two must not be confused, or a mistyped path would publish an empty manifest.
TEST(Publish, EmptyFolderAndMissingFolder) {
    TempDir dir;
    auto empty = build_manifest(options_for(dir.path()));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->files.empty());
    EXPECT_FALSE(build_manifest(options_for(dir / "missing")).ok());
}

TEST(Publish, CommandLine) {
    TempDir dir;
    write_bytes(dir / "game/Wow.exe", "MZ");
    const std::string game = (dir / "game").string();
    const std::string out = (dir / "version.json").string();

    // Status 2 means the command line itself is wrong, 1 means that a well-formed command failed
    // while running, and 0 means success.
    EXPECT_EQ(run_cli(""), 2);
    EXPECT_EQ(run_cli("frobnicate"), 2);
    EXPECT_EQ(run_cli("publish " + game + " " + out), 2) << "--version is required";
    // The output file is missing: "1" is the value of --version, not a second path.
    EXPECT_EQ(run_cli("publish " + game + " --version 1"), 2);
    EXPECT_EQ(run_cli("publish " + game + " " + out + " --version 1 --colour"), 2);
    EXPECT_EQ(run_cli("publish " + game + " " + out + " --version"), 2);
    // None of the refused command lines may have written a manifest.
    EXPECT_FALSE(fs::exists(out));

    EXPECT_EQ(run_cli("publish " + (dir / "missing").string() + " " + out + " --version 1"), 1);
    // Publishing does not create the folder for its output, so a missing parent is a failure at
    // run time.
    EXPECT_EQ(
        run_cli("publish " + game + " " + (dir / "no/such/dir/v.json").string() + " --version 1"),
        1);

    // Covers both ways to give a value, --name=value and --name value.
    EXPECT_EQ(run_cli("publish " + game + " " + out +
                      " --version=2 --base-url https://cdn.example.org/g"),
              0);
    auto parsed = parse_manifest(read_bytes(out));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->version, "2");
    EXPECT_EQ(parsed->base_url, "https://cdn.example.org/g");
    EXPECT_EQ(paths_of(*parsed), std::vector<std::string>{"Wow.exe"});
}

TEST(Publish, KeepPatternsMatchManifestPaths) {
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"WTF/*", "WTF/Config.wtf", true},
        {"WTF/*", "WTF/Account/NAME/macros-cache.txt", true},
        {"WTF/*", "WTF", false},
        {"WTF/*", "wtf/Config.wtf", false},
        {"WTF/Config.wtf", "WTF/Config.wtf", true},
        {"WTF/Config.wtf", "WTF/Config.wtf.bak", false},
        {"*.wtf", "realmlist.wtf", true},
        {"*.wtf", "WTF/Config.wtf", true},
        {"*.wtf", "Data/common.MPQ", false},
        {"Data/patch-?.MPQ", "Data/patch-4.MPQ", true},
        {"Data/patch-?.MPQ", "Data/patch-é.MPQ", true},
        {"Data/patch-?.MPQ", "Data/patch-10.MPQ", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "abab", true},
        {"*a*b", "abba", false},
        {"*", "anything/at all", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_path_pattern(c.pattern, c.path), c.matches)
            << c.pattern << " on " << c.path;
}

// What --keep marks reaches the launcher's reader; a pattern that matches
// nothing is refused, as a mistyped one would leave the files enforced.
TEST(Publish, KeepMarksTheMatchingFilesOnly) {
    TempDir dir;
    write_bytes(dir / "game/WTF/Config.wtf", "SET gxWindow \"1\"");
    write_bytes(dir / "game/realmlist.wtf", "set realmlist 127.0.0.1");
    write_bytes(dir / "game/Wow.exe", "MZ");
    PublishOptions options = options_for(dir / "game");
    options.keep = {"WTF/*"};
    auto published = publish(options, dir / "version.json");
    ASSERT_TRUE(published.ok()) << published.error();
    auto read = parse_manifest(read_bytes(dir / "version.json"));
    ASSERT_TRUE(read.ok()) << read.error().display_text();
    std::vector<std::string> kept;
    for (const ManifestFile& file : read->files)
        if (file.keep) kept.push_back(file.path);
    EXPECT_EQ(kept, std::vector<std::string>{"WTF/Config.wtf"});

    options.keep = {"WTF/*", "wtf/*"};
    auto mistyped = build_manifest(options);
    ASSERT_FALSE(mistyped.ok());
    EXPECT_EQ(mistyped.error(), "--keep wtf/* matches no file");

    const std::string game = (dir / "game").string();
    const std::string out = (dir / "cli.json").string();
    EXPECT_EQ(run_cli("publish " + game + " " + out +
                      " --version 1 --keep 'WTF/*' --keep=realmlist.wtf"),
              0);
    auto cli = parse_manifest(read_bytes(out));
    ASSERT_TRUE(cli.ok());
    for (const ManifestFile& file : cli->files) EXPECT_EQ(file.keep, file.path != "Wow.exe") << file.path;
    EXPECT_EQ(run_cli("publish " + game + " " + out + " --version 1 --keep 'Interface/*'"), 1);
}

namespace {

// Runs dunmarr-cli with its standard error in `errors`; returns the exit status.
int run_cli_capturing(const std::string& arguments, const fs::path& errors) {
    // The shell empties the error file at the start of each run, so reading it shows the last run
    // only.
    const std::string command = std::string(DUNMARR_CLI_PATH) + " " + arguments +
                                " >/dev/null 2>" + errors.string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// What an operator does: publish signed with two keys of a rotation, serve the
// folder, and sync from it with one key trusted, then with a key nobody used.
TEST(Publish, SignedManifestIsTakenByItsKeysOnly) {
    TempDir dir;
    const test::TestKey old_key, new_key, stranger;
    write_bytes(dir / "old.pem", old_key.pem);
    write_bytes(dir / "new.pem", new_key.pem);
    write_bytes(dir / "game/Wow.exe", "MZ");
    write_bytes(dir / "game/Data/a.MPQ", "archive");
    const std::string game = (dir / "game").string();
    const fs::path manifest_file = dir / "www/version.json";
    // The folder must exist before the first publish, which does not make it.
    fs::create_directories(manifest_file.parent_path());
    // Kept without expiry or sequence, so that later steps can append their own options. The local
    // name hides the publish function within this test.
    const std::string publish = "publish " + game + " " + manifest_file.string() +
                                " --version 3 --base-url files --sign " +
                                (dir / "old.pem").string() + " --sign " +
                                (dir / "new.pem").string();

    ASSERT_EQ(run_cli(publish + " --expires 30d"), 0);
    const std::string bytes = read_bytes(manifest_file);
    auto manifest = parse_manifest(bytes);
    ASSERT_TRUE(manifest.ok());
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::uint64_t now_seconds = static_cast<std::uint64_t>(now.time_since_epoch().count());
    ASSERT_TRUE(manifest->sequence);
    // There is no manifest to replace yet, so the number starts from the clock in seconds. The
    // tolerance of 60 allows for the time the command takes.
    EXPECT_NEAR(static_cast<double>(*manifest->sequence), static_cast<double>(now_seconds), 60)
        << "the first sequence is the time";
    const auto expires = parse_utc_time(manifest->expires_at_utc.value_or(""));
    ASSERT_TRUE(expires);
    // 30 days are 2,592,000 seconds, counted from about the time of publishing.
    EXPECT_NEAR(static_cast<double>((*expires - now).count()), 30 * 86400, 60);
    const auto signatures = parse_signature_document(read_bytes(dir / "www/version.json.sig"));
    ASSERT_TRUE(signatures.ok()) << signatures.error();
    ASSERT_EQ(signatures->size(), 2u);
    // Signatures stand in the order of the --sign options.
    EXPECT_EQ((*signatures)[0].key, old_key.public_key);
    EXPECT_EQ((*signatures)[1].key, new_key.public_key);

    // Served as static files, synced by keys.
    FakeService service;
    // A signature covers exact bytes, so the service gets the file as it was written, not a
    // manifest serialised again. These stay the bytes of the first publish whatever the later ones
    // do.
    service.put("/g/version.json", bytes);
    service.put("/g/version.json.sig", read_bytes(dir / "www/version.json.sig"));
    // The base URL "files" is relative, so it is resolved against the manifest's address:
    // /g/version.json leads to /g/files/.
    service.put("/g/files/Wow.exe", "MZ");
    service.put("/g/files/Data/a.MPQ", "archive");
    const fs::path errors = dir / "errors.txt";
    const std::string sync = "sync " + service.url("/g/version.json") + " ";
    EXPECT_EQ(run_cli_capturing(sync + (dir / "refused").string() + " --trusted-key " +
                                    stranger.public_key,
                                errors),
              1);
    EXPECT_NE(read_bytes(errors).find("version.json: not signed by a trusted key; signatures by " +
                                      key_id(old_key.public_key) + " (not trusted), " +
                                      key_id(new_key.public_key) + " (not trusted)"),
              std::string::npos)
        << read_bytes(errors);
    // The refusal comes before any download, so the game file must not be there.
    EXPECT_FALSE(fs::exists(dir / "refused/Wow.exe"));
    // One trusted key among the signers is enough. This lets an operator sign with the old and the
    // new key during a rotation.
    EXPECT_EQ(run_cli_capturing(sync + (dir / "synced").string() + " --trusted-key " +
                                    new_key.public_key,
                                errors),
              0)
        << read_bytes(errors);
    EXPECT_EQ(read_bytes(dir / "synced/Data/a.MPQ"), "archive");

    // Each publish numbers the manifest one above the one it replaces.
    ASSERT_EQ(run_cli(publish), 0);
    EXPECT_EQ(parse_manifest(read_bytes(manifest_file))->sequence, *manifest->sequence + 1);
    // An explicit number wins even when it is lower than the one it replaces.
    ASSERT_EQ(run_cli(publish + " --sequence 5"), 0);
    EXPECT_EQ(parse_manifest(read_bytes(manifest_file))->sequence, 5u);
    // Expiry is not carried over from the manifest being replaced: without --expires there is
    // none.
    EXPECT_FALSE(parse_manifest(read_bytes(manifest_file))->expires_at_utc);

    // Unsigned again: the signature of an earlier manifest goes. With mirrors.
    ASSERT_EQ(run_cli("publish " + game + " " + manifest_file.string() +
                      " --version 4 --mirror https://cdn.example.org/g/ --mirror=../m/"),
              0);
    // A signature left behind would belong to other bytes and could not match the new manifest.
    EXPECT_FALSE(fs::exists(dir / "www/version.json.sig"));
    EXPECT_EQ(parse_manifest(read_bytes(manifest_file))->mirrors,
              (std::vector<std::string>{"https://cdn.example.org/g/", "../m/"}));
    // A file in the way that is no manifest: its sequence is unknown, so no guess.
    write_bytes(manifest_file, "{not json");
    EXPECT_EQ(run_cli("publish " + game + " " + manifest_file.string() + " --version 4"), 1);
    // Giving the number by hand gets past the unreadable file. It also leaves a valid manifest, so
    // the missing key is what makes the run with missing.pem fail further down.
    EXPECT_EQ(run_cli("publish " + game + " " + manifest_file.string() +
                      " --version 4 --sequence 9"),
              0);

    // A value that cannot be parsed is a usage error, hence 2: a sequence must be a whole number
    // of at least 0, and an expiry needs a count above zero and a known unit.
    for (const char* bad : {" --sequence x", " --sequence -1", " --expires 0d", " --expires 5w",
                            " --expires d"})
        EXPECT_EQ(run_cli(publish + bad), 2) << bad;
    // The command line is well formed and the key file fails only when it is read, hence 1 and not
    // 2.
    EXPECT_EQ(run_cli("publish " + game + " " + manifest_file.string() + " --version 3 --sign " +
                      (dir / "missing.pem").string()),
              1);
    // A malformed key is caught while the options are parsed, hence 2. A well-formed key that
    // signed nothing gave 1 above.
    EXPECT_EQ(run_cli(sync + (dir / "x").string() + " --trusted-key abc"), 2);
}

namespace {

// Every file under the folder with its bytes and time, to tell that nothing changed.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = {
                read_bytes(entry.path()), fs::last_write_time(entry.path())};
        else
            files[entry.path().lexically_relative(root).generic_string() + "/"] = {};
    return files;
}

// Runs dunmarr-cli with what it prints, on both streams, in `output`; returns the exit status.
int run_cli_output(const std::string& arguments, const fs::path& output) {
    const std::string command =
        std::string(DUNMARR_CLI_PATH) + " " + arguments + " >" + output.string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The README's layout published whole, manifest beside the game: the other
// documents published there and the launcher's executables are no game files.
TEST(Publish, PublishingDocumentsAndLauncherFoldersAreNoGameFiles) {
    TempDir dir;
    const fs::path site = dir / "www/launcher/Dunmarr";
    write_bytes(site / "Wow.exe", "MZ");
    write_bytes(site / "Data/common.MPQ", "archive");
    write_bytes(site / "blocks/readme.txt", "a game folder may hold a blocks folder of its own");
    for (const std::string& document :
         {std::string("launcher.json.sig"), std::string("launcher.json.tmp"),
          std::string("version.next.json"), std::string("version.next.json.sig"),
          std::string("version.next.json.tmp"), std::string("version.json.sig"),
          "blocks/" + std::string(64, 'a')})
        write_bytes(site / document, "document");
    for (const char* exe : {"bin/0.1.0/dunmarr-launcher", "bin/0.1.0/DunMarr.exe",
                            "bin/0.2.0/dunmarr-launcher", "bin/0.2.0/DunMarr.exe", "Update.exe"})
        write_bytes(site / exe, "launcher");
    LauncherInfo record{
        "0.2.0",
        {{"linux-x64", {{"bin/0.2.0/dunmarr-launcher", 8, std::string(64, 'b')}, ""}},
         {"windows-x64", {{"Update.exe", 8, std::string(64, 'c')}, ""}}}};
    write_bytes(site / "launcher.json", launcher_info_json(record));

    for (const fs::path& game : {site, dir / "www"}) {  // the manifest's folder, or above it
        PublishSummary summary;
        auto published = publish(options_for(game), site / "version.json", &summary);
        ASSERT_TRUE(published.ok()) << published.error();
        const std::string prefix = game == site ? "" : "launcher/Dunmarr/";
        EXPECT_EQ(paths_of(*published),
                  (std::vector<std::string>{prefix + "Data/common.MPQ", prefix + "Wow.exe",
                                            prefix + "blocks/readme.txt"}))
            << game;
        EXPECT_EQ(summary.left_out, (std::vector<std::string>{"bin/", "Update.exe"}));
        EXPECT_TRUE(summary.notes.empty());
    }

    // A record that does not read leaves the executables in, and says so.
    write_bytes(site / "launcher.json", "{not json");
    PublishSummary summary;
    auto published = publish(options_for(site), site / "version.json", &summary);
    ASSERT_TRUE(published.ok()) << published.error();
    EXPECT_EQ(published->files.size(), 8u);
    ASSERT_EQ(summary.notes.size(), 1u);
    EXPECT_NE(summary.notes[0].find("launcher.json: "), std::string::npos) << summary.notes[0];
}

// Executables named in a game folder of their own, or in one that holds files
// of its own beside the version folders: only those files are left out, never
// the game files beside them (which every launcher would then remove).
TEST(Publish, LauncherExecutablesAmongGameFilesLeaveOutOnlyThemselves) {
    TempDir dir;
    const fs::path site = dir / "www";
    write_bytes(site / "Wow.exe", "MZ");
    write_bytes(site / "Data/common.MPQ", "archive");
    write_bytes(site / "Data/DunMarr.exe", "launcher");
    write_bytes(site / "Tools/readme.txt", "the game's");
    write_bytes(site / "Tools/0.2.0/dunmarr-launcher", "launcher");
    LauncherInfo record{
        "0.2.0",
        {{"linux-x64", {{"Tools/0.2.0/dunmarr-launcher", 8, std::string(64, 'b')}, ""}},
         {"windows-x64", {{"Data/DunMarr.exe", 8, std::string(64, 'c')}, ""}}}};
    write_bytes(site / "launcher.json", launcher_info_json(record));

    PublishSummary summary;
    auto published = publish(options_for(site), site / "version.json", &summary);
    ASSERT_TRUE(published.ok()) << published.error();
    EXPECT_EQ(paths_of(*published),
              (std::vector<std::string>{"Data/common.MPQ", "Tools/readme.txt", "Wow.exe"}));
    EXPECT_EQ(summary.left_out,
              (std::vector<std::string>{"Tools/0.2.0/dunmarr-launcher", "Data/DunMarr.exe"}));
}

// What changed against the manifest replaced, and what a player on it
// fetches: whole new files, and of a changed file with maps on both sides
// the blocks that differ and the map. A dry run writes nothing.
TEST(Publish, SummaryAgainstTheReplacedManifestAndDryRun) {
    TempDir dir;
    const fs::path game = dir / "game", manifest_file = dir / "www/version.json";
    fs::create_directories(manifest_file.parent_path());
    constexpr std::size_t kBlock = 4096;
    std::string big(3 * kBlock + 10, 'x');
    write_bytes(game / "big.MPQ", big);
    write_bytes(game / "same.txt", "same");
    write_bytes(game / "changed.txt", "one");
    write_bytes(game / "removed.txt", "gone soon");
    PublishOptions options = options_for(game);
    options.block_size = kBlock;
    options.chunk_maps = false;
    PublishSummary summary;
    ASSERT_TRUE(publish(options, manifest_file, &summary).ok());
    EXPECT_EQ(summary.files, 4u);
    EXPECT_EQ(summary.bytes, big.size() + 4 + 3 + 9);
    EXPECT_FALSE(summary.previous) << "nothing replaced";

    big[kBlock + 5] = 'y';  // the second block
    big += "grown";         // the last block
    write_bytes(game / "big.MPQ", big);
    write_bytes(game / "changed.txt", "two!");
    fs::remove(game / "removed.txt");
    write_bytes(game / "added.txt", "new");
    const auto before = snapshot(dir.path());
    options.dry_run = true;
    auto dry = publish(options, manifest_file, &summary);
    ASSERT_TRUE(dry.ok()) << dry.error();
    EXPECT_EQ(snapshot(dir.path()), before) << "a dry run writes nothing";
    ASSERT_TRUE(summary.previous);
    EXPECT_EQ(summary.previous->added, 1u);
    EXPECT_EQ(summary.previous->changed, 2u);
    EXPECT_EQ(summary.previous->removed, 1u);
    EXPECT_EQ(summary.previous->fetch_bytes, 3 + 4 + (kBlock + 15) + 4 * 32);
    EXPECT_EQ(summary_text(summary, *dry, "version.json", true),
              "would publish 4 files (" + std::to_string(big.size() + 4 + 4 + 3) +
                  " bytes) to version.json, sequence " + std::to_string(*dry->sequence) +
                  "\nagainst the replaced manifest: 1 added, 2 changed, 1 removed; a player on "
                  "it fetches " +
                  std::to_string(3 + 4 + kBlock + 15 + 128) + " bytes\n");

    // The command's dry run, with its singular.
    fs::remove_all(game);
    write_bytes(game / "only", "x");
    const auto again = snapshot(dir.path());
    const fs::path out = dir / "out.txt";
    const std::string command = std::string(DUNMARR_CLI_PATH) + " publish " + game.string() + " " +
                                manifest_file.string() + " --version 2 --dry-run >" + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string printed = read_bytes(out);
    fs::remove(out);
    EXPECT_EQ(snapshot(dir.path()), again);
    EXPECT_TRUE(printed.starts_with("would publish 1 file (1 byte) to ")) << printed;
    EXPECT_NE(printed.find("1 added, 0 changed, 4 removed; a player on it fetches 1 byte\n"),
              std::string::npos)
        << printed;
}

// A manifest restored from a backup and published again goes above the bad
// release published since, which players took: the default is the time in
// seconds unless the replaced manifest's is not below it.
TEST(Publish, TheDefaultSequenceIsTheTimeOrAboveTheReplacedOne) {
    TempDir dir;
    write_bytes(dir / "game/Wow.exe", "MZ");
    const fs::path manifest_file = dir / "version.json";
    PublishOptions options = options_for(dir / "game");
    options.clock = [] { return UtcSeconds(std::chrono::seconds(1'800'000'000)); };
    const struct {
        std::optional<std::uint64_t> replaced;
        std::optional<std::uint64_t> expected;  // nullopt: an error
    } cases[] = {
        {std::nullopt, 1'800'000'000},  {41, 1'800'000'000},
        {1'799'999'999, 1'800'000'000}, {1'800'000'000, 1'800'000'001},
        {4'000'000'000, 4'000'000'001}, {UINT64_MAX, std::nullopt},
    };
    for (const auto& c : cases) {
        Manifest replaced;
        replaced.version = "old";
        replaced.sequence = c.replaced;
        write_bytes(manifest_file, manifest_json(replaced));
        auto published = publish(options, manifest_file);
        ASSERT_EQ(published.ok(), c.expected.has_value()) << c.replaced.value_or(0);
        if (published) {
            EXPECT_EQ(parse_manifest(read_bytes(manifest_file))->sequence, c.expected);
        }
    }
}

// Patch day as an operator runs it: the live release published, the next one
// announced days ahead under its own base address, a sync that fetches it
// ahead, then version.json switched to it and a sync that downloads nothing.
TEST(Publish, ComingReleaseIsFetchedAheadAndTakenAtTheSwitch) {
    TempDir dir;
    const test::TestKey key;
    write_bytes(dir / "key.pem", key.pem);
    const std::string common(300'000, 'c');
    write_bytes(dir / "live/Wow.exe", "MZ");
    write_bytes(dir / "live/Data/common.MPQ", common);
    write_bytes(dir / "live/Data/patch.MPQ", std::string(200'000, 'p'));
    write_bytes(dir / "next/Wow.exe", "MZ");
    write_bytes(dir / "next/Data/common.MPQ", common);
    write_bytes(dir / "next/Data/patch.MPQ", std::string(220'000, 'P'));
    write_bytes(dir / "next/Data/patch-2.MPQ", std::string(90'000, 'q'));
    const std::string sign = " --no-blocks --sign " + (dir / "key.pem").string();
    const fs::path www = dir / "www";
    fs::create_directories(www);
    ASSERT_EQ(run_cli("publish " + (dir / "live").string() + " " + (www / "version.json").string() +
                      " --version 1 --base-url files --expires 30d" + sign),
              0);
    const std::string when = utc_time_text(utc_now() + std::chrono::hours(24 * 7));
    EXPECT_EQ(run_cli("publish " + (dir / "next").string() + " " +
                      (www / "version.next.json").string() +
                      " --version 2 --base-url next --activates-at yesterday" + sign),
              2);
    EXPECT_EQ(run_cli("publish " + (dir / "next").string() + " " +
                      (www / "version.next.json").string() +
                      " --version 2 --base-url next --activates-at 2020-01-01T00:00:00Z" + sign),
              1);
    ASSERT_EQ(run_cli("publish " + (dir / "next").string() + " " +
                      (www / "version.next.json").string() +
                      " --version 2 --base-url next --activates-at " + when + sign),
              0);
    auto announced = parse_manifest(read_bytes(www / "version.next.json"));
    ASSERT_TRUE(announced.ok());
    EXPECT_EQ(announced->activates_at_utc, when);
    EXPECT_EQ(announced->expires_at_utc, when) << "expires when it applies";
    ASSERT_TRUE(announced->sequence);

    FakeService service;
    const auto serve = [&](const std::string& name) {
        service.put("/g/" + name, read_bytes(www / name));
        service.put("/g/" + name + ".sig", read_bytes(www / (name + ".sig")));
    };
    serve("version.json");
    serve("version.next.json");
    for (const char* path : {"Wow.exe", "Data/common.MPQ", "Data/patch.MPQ"})
        service.put("/g/files/" + std::string(path), read_bytes(dir / "live" / path));
    for (const char* path : {"Wow.exe", "Data/common.MPQ", "Data/patch.MPQ", "Data/patch-2.MPQ"})
        service.put("/g/next/" + std::string(path), read_bytes(dir / "next" / path));
    const fs::path game = dir / "game", output = dir / "output.txt";
    const std::string sync = "sync " + service.url("/g/version.json") + " " + game.string() +
                             " --trusted-key " + key.public_key;

    ASSERT_EQ(run_cli_output(sync, output), 0) << read_bytes(output);
    EXPECT_NE(read_bytes(output).find("2 is ready: 2 files (310000 bytes, 310000 fetched now); it "
                                      "applies at " +
                                      when),
              std::string::npos)
        << read_bytes(output);
    EXPECT_EQ(read_bytes(game / "Data/patch.MPQ"), std::string(200'000, 'p')) << "still live";
    EXPECT_TRUE(service.requests("/g/next/Data/common.MPQ").empty());
    // The store is the launcher's: a folder published from a player's copy leaves it out.
    ASSERT_TRUE(fs::exists(game / ".launcher-next"));
    auto copy = build_manifest(options_for(game));
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_EQ(paths_of(*copy),
              (std::vector<std::string>{"Data/common.MPQ", "Data/patch.MPQ", "Wow.exe"}));

    // The switch: version.json names the release announced.
    ASSERT_EQ(run_cli("publish " + (dir / "next").string() + " " + (www / "version.json").string() +
                      " --version 2 --base-url next --expires 30d" + sign),
              0);
    serve("version.json");
    ASSERT_EQ(run_cli_output(sync, output), 0) << read_bytes(output);
    EXPECT_NE(read_bytes(output).find("2: 2 files downloaded"), std::string::npos)
        << read_bytes(output);
    for (const char* path : {"Wow.exe", "Data/common.MPQ", "Data/patch.MPQ", "Data/patch-2.MPQ"})
        EXPECT_EQ(read_bytes(game / path), read_bytes(dir / "next" / path)) << path;
    for (const char* path : {"Data/patch.MPQ", "Data/patch-2.MPQ"})
        EXPECT_EQ(service.requests("/g/next/" + std::string(path)).size(), 1u)
            << path << " was fetched ahead only";
    EXPECT_FALSE(fs::exists(game / ".launcher-next")) << "nothing is left to keep";
}
