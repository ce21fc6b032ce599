// The BitTorrent metadata of a game file: made by the publisher, checked by
// the launcher before a peer session is given it. A torrent is a document
// from the network like the manifest: size-capped, decoded with limits, and
// taken only when its SHA-256 is the one its manifest entry names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/base/update_error.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

// The most bytes a torrent document may have. A hybrid torrent of one file
// holds 20 bytes a piece and, outside its info, 32 bytes a piece of its layer:
// a 64 GiB file in pieces of 4 MiB takes under 1 MiB.
inline constexpr std::size_t kMaxTorrentBytes = 4 * 1024 * 1024;

// Files of at least this size get a torrent from `publish --p2p`: the
// archives, not the small files beside the game's executable, each of which
// would cost a tracker announce and a slot in every peer's session for
// little the servers are spared.
inline constexpr std::uint64_t kDefaultTorrentMinSize = 8 * 1024 * 1024;

// Whether this build has the peer-to-peer engine (libtorrent); without it
// every file comes from the servers.
bool peers_supported();

struct MadeTorrent {
    std::string bytes;                        // the document
    std::vector<std::string> tracker_hashes;  // torrent_tracker_hashes of it
};

// The kinds of torrent publish makes. v1 is the one every client reads:
// Debian 12's Transmission 3.00 refuses a hybrid torrent, and aria2 1.36
// reads one under another info-hash than libtorrent's, so neither could seed
// it. A peer cannot forge a piece under its SHA-1 (that takes a second
// preimage, not a collision), and the manifest's SHA-256 has the last word.
// Hybrid adds v2's SHA-256 hash trees, for swarms of libtorrent clients.
enum class TorrentFormat { V1, Hybrid };

// Makes the torrent of one file, whose one file is named `name` (the last
// segment of its manifest path), with the web seeds and trackers given, no
// creation date and no creator, so that the same content with the same
// addresses gives the same bytes from one release to the next. `file` is
// read whole. Errors are one-line texts.
Result<MadeTorrent, std::string> make_torrent(const std::filesystem::path& file,
                                              std::string_view name,
                                              std::span<const std::string> web_seeds,
                                              std::span<const std::string> trackers,
                                              TorrentFormat format = TorrentFormat::V1);

// The torrent's info-hashes as trackers see them, 40 lower-case hexadecimal
// digits each (the lines of a tracker's whitelist): the v1 hash and, of a
// hybrid torrent, the v2 hash cut to 20 bytes, which libtorrent announces
// too. None when the bytes are not a torrent.
std::vector<std::string> torrent_tracker_hashes(std::string_view bytes);

// Checks a torrent fetched for `entry`: at most kMaxTorrentBytes, SHA-256 the
// entry's `torrent`, decoded within libtorrent's limits, one file (no pads)
// of the entry's size. Its name is not looked at: the manifest path says
// where the file goes. Failures: UpdateError::Manifest naming the entry.
UpdateResult<Ok> check_torrent(std::string_view bytes, const ManifestFile& entry);

}  // namespace dunmarr
