// publish --p2p: the torrents of the large files, named by their SHA-256 in
// the manifest entries, and the tracker's whitelist.
#include <gtest/gtest.h>

#include <fstream>

#include "core/files/sha256.h"
#include "core/manifest/manifest.h"
#include "core/p2p/torrent.h"
#include "support/temp_dir.h"
#include "tools/publish.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace dunmarr::tools;

namespace {

// Reads in binary mode so the bytes can be hashed exactly as stored. A file that cannot be opened
// gives an empty string, not an error, so a missing torrent shows up as a hash that does not
// match.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha256(std::string_view bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finish_hex();
}

}  // namespace

TEST(PublishTorrents, LargeFilesGetATorrentThatKeepsAcrossReleases) {
    if (!peers_supported()) GTEST_SKIP() << "this build has no peer-to-peer engine";
    TempDir dir;
    const fs::path game = dir / "game";
    // The sizes lie on either side of the 100000-byte torrent_min_size below: 1000 stays under it,
    // 300000 is over it.
    write_bytes(game / "Wow.exe", std::string(1000, 'w'));
    write_bytes(game / "Data" / "common.MPQ", std::string(300000, 'c'));
    PublishOptions options;
    options.game_dir = game;
    options.version = "1";
    options.sequence = 1;
    options.p2p = true;
    options.torrent_min_size = 100000;
    options.trackers = {"http://tracker.example/announce"};
    options.base_url = "https://cdn.example/g/";
    options.mirrors = {"../relative/", "https://mirror.example/m/"};
    const fs::path manifest_file = game / "version.json";  // inside the folder: not listed
    auto published = publish(options, manifest_file);
    ASSERT_TRUE(published.ok()) << published.error();
    // The count and the path are asserted, not just expected, because the lines below index both
    // entries and take the archive to be the first.
    ASSERT_EQ(published->files.size(), 2u) << "torrents/ is not a game file";
    const ManifestFile& archive = published->files[0];
    ASSERT_EQ(archive.path, "Data/common.MPQ");
    EXPECT_EQ(published->files[1].torrent, "") << "a small file gets none";
    // 64 hex digits, the length of a SHA-256 in text. It has to hold before the value is used as a
    // file name.
    ASSERT_EQ(archive.torrent.size(), 64u);

    const fs::path torrents = game / "torrents";
    const std::string torrent = read_all(torrents / (archive.torrent + ".torrent"));
    EXPECT_EQ(sha256(torrent), archive.torrent) << "named by its SHA-256";
    EXPECT_TRUE(check_torrent(torrent, archive).ok());
    // Web seeds: the absolute addresses only; a relative mirror is the launcher's to resolve.
    EXPECT_NE(torrent.find("https://cdn.example/g/Data/common.MPQ"), std::string::npos);
    EXPECT_NE(torrent.find("https://mirror.example/m/Data/common.MPQ"), std::string::npos);
    EXPECT_EQ(torrent.find("relative"), std::string::npos);
    EXPECT_NE(torrent.find("http://tracker.example/announce"), std::string::npos);
    std::string whitelist;
    // The whitelist holds one tracker hash to a line, in the order torrent_tracker_hashes gives
    // them, with a newline after the last one too.
    for (const std::string& h : torrent_tracker_hashes(torrent)) whitelist += h + "\n";
    EXPECT_EQ(read_all(torrents / "whitelist.txt"), whitelist);

    // The manifest read back names it; the next release of the same content keeps it.
    auto read_back = parse_manifest(read_all(manifest_file));
    ASSERT_TRUE(read_back.ok());
    EXPECT_EQ(read_back->files[0].torrent, archive.torrent);
    options.version = "2";
    options.sequence = 2;
    // Same size, other bytes: only this small file changes, while common.MPQ and the torrents
    // folder of the first run stay in place, so the archive's torrent name has to come out the
    // same.
    write_bytes(game / "Wow.exe", std::string(1000, 'x'));
    auto next = publish(options, manifest_file);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->files[0].torrent, archive.torrent) << "the swarm goes on across releases";
}
