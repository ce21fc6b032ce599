// The program's one BitTorrent session (libtorrent), behind an interface of
// the engine's own: no libtorrent type is seen outside src/core/p2p. The
// session's threads (libtorrent's network and disk threads, and one that
// reads its alerts) belong to the PeerSession and end when it goes; the
// program holds one, as it holds one HttpClient. Nothing here throws:
// libtorrent's exceptions are caught at this seam.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/base/update_error.h"
#include "core/http/rate_limit.h"

namespace dunmarr {

struct PeerOptions {
    // The addresses to listen on, and to connect from when one is given
    // ("127.0.0.5:0"); empty: every interface, on a port the system picks.
    std::vector<std::string> listen;
    // Bytes a second sent to peers in all; 0: no limit.
    std::uint64_t upload_limit = 0;
    // Peers on the local network under the limits like any other (libtorrent
    // exempts them by default).
    bool local_as_remote = false;
    // Peers on the local network found without a tracker (local peer discovery).
    bool local_discovery = true;
};

// What came from where for one file.
struct PeerTally {
    std::uint64_t from_peers = 0;    // from other players
    std::uint64_t from_servers = 0;  // from the web seeds
};

struct PeerFetch {
    std::string torrent;  // the document, checked (check_torrent)
    // The folder of the target (opened without links below the game folder
    // first) and the name of the partial file there that the peers fill.
    std::filesystem::path folder;
    std::filesystem::path holder;
    // The file's addresses on the manifest's servers, web seeds besides the torrent's own.
    std::vector<std::string> web_seeds;
    // Peers to connect to at once ("127.0.0.1:6881"), besides what trackers
    // and local discovery find.
    std::vector<std::string> peers;
    // Called from the fetching thread as bytes arrive, with the totals so far.
    std::function<void(const PeerTally&)> progress;
};

class PeerSession {
  public:
    virtual ~PeerSession() = default;

    // Starts the session, listening on options.listen; `limit` is the
    // program's speed limit, which the bytes from peers and web seeds are
    // booked on too (and libtorrent's own download limit follows). A session
    // that could listen nowhere is an error: the caller's files come from
    // the servers.
    static Result<std::unique_ptr<PeerSession>, std::string> start(
        const PeerOptions& options, std::shared_ptr<RateLimit> limit);

    // Fills fetch.holder with the torrent's file from peers and web seeds;
    // libtorrent checks every piece (a piece that fails its hash is fetched
    // again, the peer that sent it is banned). A holder left by an earlier
    // run is checked and what is right kept. Returns when every piece is in
    // and the torrent is out of the session (the file closed): the caller
    // verifies the whole file. Failures: Io, Http (libtorrent's error),
    // Paused (a stop; the holder stays).
    virtual UpdateResult<PeerTally> fetch(const PeerFetch& fetch, std::stop_token stop) = 0;

    // Shares a complete file (verified by the caller) until the stop: the
    // file `folder`/`name` as the torrent's. With `trusted` its pieces are not
    // checked first (seed mode). Failures: as fetch.
    virtual UpdateResult<Ok> seed(const std::string& torrent, const std::filesystem::path& folder,
                                  const std::filesystem::path& name, bool trusted,
                                  std::stop_token stop) = 0;

    // Shares a complete file from now until unshare_all or the session's
    // end, as seed does but without waiting: for files the caller verified,
    // whose pieces libtorrent checks as they are first asked for (seed mode).
    virtual UpdateResult<Ok> share(const std::string& torrent, const std::filesystem::path& folder,
                                   const std::filesystem::path& name) = 0;
    // Stops sharing every file share() gave, and waits until their torrents
    // are out of the session (their files closed), before they are changed.
    virtual void unshare_all() = 0;

    // The addresses the session listens on ("127.0.0.1:40123"), for peers to be told of.
    virtual std::vector<std::string> listening() const = 0;
    // Peers banned for sending data that failed its hash, since the start.
    virtual std::uint64_t banned() const = 0;
};

}  // namespace dunmarr
