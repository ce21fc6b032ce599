// A build without the peer-to-peer engine (the Windows build until its
// libtorrent is cross-built): no session starts, no torrent is taken, and
// every file comes from the servers.
#include "core/p2p/peer_session.h"
#include "core/p2p/torrent.h"

namespace dunmarr {

namespace {
constexpr const char* kNone = "this build has no peer-to-peer engine";
}

bool peers_supported() {
    return false;
}

Result<MadeTorrent, std::string> make_torrent(const std::filesystem::path&, std::string_view,
                                              std::span<const std::string>,
                                              std::span<const std::string>, TorrentFormat) {
    return std::string(kNone);
}

std::vector<std::string> torrent_tracker_hashes(std::string_view) {
    return {};
}

UpdateResult<Ok> check_torrent(std::string_view, const ManifestFile& entry) {
    return UpdateError(UpdateError::Manifest{entry.path + ": " + kNone});
}

Result<std::unique_ptr<PeerSession>, std::string> PeerSession::start(const PeerOptions&,
                                                                     std::shared_ptr<RateLimit>) {
    return std::string(kNone);
}

}  // namespace dunmarr
