/*
 * Runs BitTorrent transfers over one libtorrent session: fetching a file from peers and web seeds
 * together, seeding one until told to stop, and sharing files in the background until they are
 * taken back. Fetching and seeding hold the caller's thread in a polling loop. A separate thread
 * drains libtorrent's alerts into state under a mutex and wakes whoever waits for a listening
 * address or for a torrent to be gone. A session is handed out only once it listens on at least
 * one address.
 */
#include "core/p2p/peer_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "core/http/http_client.h"
#include "platform/text.h"

namespace dunmarr {

namespace lt = libtorrent;
using namespace std::chrono_literals;

namespace {

// How often a fetch looks at its torrent, and how often it gives its web
// seeds back (libtorrent drops a web seed that failed once, a busy server's
// 503 included).
constexpr auto kPoll = 200ms;
constexpr auto kWebSeedsAgain = 5s;
// A download from peers that receives nothing for this long has failed, as
// an HTTP transfer that stalls does: the file comes from the servers.
constexpr auto kStall = 30s;

// Makes the comma-separated form that libtorrent's address settings take: "a:1" and "b:2" give
// "a:1,b:2", and no items give an empty string.
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// Counts the piece bytes that BitTorrent peers send one torrent (web seeds
// are other connections), on libtorrent's network thread.
class PeerBytes final : public lt::torrent_plugin {
  public:
    explicit PeerBytes(std::shared_ptr<std::atomic<std::uint64_t>> count)
        : count_(std::move(count)) {}

    std::shared_ptr<lt::peer_plugin> new_connection(
        const lt::peer_connection_handle& peer) override {
        // Null attaches no plugin to the connection, which keeps a web seed's bytes out of the
        // count.
        if (peer.type() != lt::connection_type::bittorrent) return nullptr;
        return std::make_shared<Counter>(count_);
    }

  private:
    struct Counter final : lt::peer_plugin {
        explicit Counter(std::shared_ptr<std::atomic<std::uint64_t>> c) : count(std::move(c)) {}
        // Runs as a block arrives, before the hash of its piece is checked, so the blocks of a
        // piece that fails later are counted too. False lets libtorrent go on with the block; true
        // would tell it that the plugin has dealt with it.
        bool on_piece(const lt::peer_request&, lt::span<char const> buffer) override {
            count->fetch_add(static_cast<std::uint64_t>(buffer.size()));
            return false;
        }
        std::shared_ptr<std::atomic<std::uint64_t>> count;
    };
    // Shared with the fetch that reads it and with each Counter, so the number outlives whichever
    // of them goes first.
    std::shared_ptr<std::atomic<std::uint64_t>> count_;
};

// The public methods run on their callers' threads and meet the alert thread only in the state
// under mutex_. The shared torrents have a mutex of their own, so that a change to their list does
// not hold up the alerts.
class LibtorrentSession final : public PeerSession {
  public:
    LibtorrentSession(const PeerOptions& options, std::shared_ptr<RateLimit> limit)
        : limit_(std::move(limit)) {
        lt::settings_pack pack;
        // The web seeds see the user agent of the program's other requests.
        pack.set_str(lt::settings_pack::user_agent, user_agent());
        // With no address given it listens on all IPv4 and IPv6 interfaces. Port 0 lets the system
        // choose the port, so the real one is known only from the alert that listening() draws on.
        const std::vector<std::string> listen =
            options.listen.empty() ? std::vector<std::string>{"0.0.0.0:0", "[::]:0"}
                                   : options.listen;
        interfaces_ = listen.size();
        pack.set_str(lt::settings_pack::listen_interfaces, join(listen));
        std::vector<std::string> outgoing;
        for (const std::string& address : options.listen)
            outgoing.push_back(address.substr(0, address.rfind(':')));
        // Outgoing connections from the address listened on: peers that
        // share one machine (a benchmark on loopback) tell each other apart.
        if (!outgoing.empty()) pack.set_str(lt::settings_pack::outgoing_interfaces, join(outgoing));
        // These categories carry the alerts that read_alerts handles. Without status, neither a
        // listening address nor a removal would be reported as done, and those waiting for them
        // would run into their timeouts; without peer, no ban would be counted.
        pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status |
                                                        lt::alert_category::error |
                                                        lt::alert_category::peer);
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_bool(lt::settings_pack::enable_lsd, options.local_discovery);
        // Several peers of one address (a machine with several players, a test).
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        pack.set_int(lt::settings_pack::upload_rate_limit, clamp(options.upload_limit));
        // Zero is no limit to libtorrent, so a session without a RateLimit downloads as fast as it
        // can.
        pack.set_int(lt::settings_pack::download_rate_limit, clamp(limit_ ? limit_->get() : 0));
        // In seconds: how long closing the session waits for trackers to answer its goodbye, so
        // that a dead tracker does not hold up the destructor.
        pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
        // Rate limits are handed out each tick: at 500 ms, one web seed under a
        // 50 MiB/s limit got 33 MiB/s; at 100 ms, 43.
        pack.set_int(lt::settings_pack::tick_interval, 100);
        session_ = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
        if (options.local_as_remote) {
            // Every address in the global class, whose limits are the session's.
            lt::ip_filter classes;
            // The filter's value is a bit mask with bit n for peer class n, so this one selects
            // the global class alone.
            const std::uint32_t global =
                1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
            classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                             global);
            classes.add_rule(lt::make_address("::"),
                             lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
            session_->set_peer_class_filter(classes);
        }
        // Passes each change of the shared limit on to the running session. The callback uses this
        // object and session_, so it may be registered only once session_ exists and must be
        // forgotten before session_ goes.
        if (limit_)
            listener_ = limit_->on_change([this] {
                lt::settings_pack change;
                change.set_int(lt::settings_pack::download_rate_limit, clamp(limit_->get()));
                session_->apply_settings(std::move(change));
            });
        // Started last, as it uses session_ from its first step.
        alerts_ = std::jthread([this](std::stop_token stop) { read_alerts(stop); });
    }

    // The order matters. The limit's callback goes first, so that no change reaches a session
    // being destroyed; then the alert thread is joined, as it waits on session_; only then is the
    // session closed. Torrents still shared end with it.
    ~LibtorrentSession() override {
        if (limit_) limit_->forget(listener_);
        alerts_.request_stop();
        alerts_.join();
        try {
            session_.reset();  // joins libtorrent's threads
        } catch (const std::exception&) {
        }
    }

    // Waits until the session listens somewhere, or every address failed.
    Result<Ok, std::string> wait_listening() {
        std::unique_lock lock(mutex_);
        // Each address asked for ends as a success or a failure: of two, one listening and one
        // failed make 1 + 1 >= 2 and end the wait. An address that reports nothing costs the full
        // 5 seconds.
        changed_.wait_for(lock, 5s,
                          [&] { return listening_.size() + listen_failures_ >= interfaces_; });
        // One working address is enough; the failures of others are then not reported.
        if (!listening_.empty()) return Ok{};
        return listen_error_.empty() ? std::string("it does not listen on any address")
                                     : listen_error_;
    }

    // libtorrent throws for such things as a torrent that does not parse or a handle that is no
    // longer valid. Here that becomes an Http error, so the caller has one way to learn of a
    // failure.
    UpdateResult<PeerTally> fetch(const PeerFetch& fetch, std::stop_token stop) override {
        try {
            return fetch_torrent(fetch, stop);
        } catch (const std::exception& e) {
            return UpdateError(UpdateError::Http{std::string("peer-to-peer: ") + e.what()});
        }
    }

    // Holds the caller until a stop is requested, which is success, or until the torrent reports
    // an error. A file that is not trusted is checked against the torrent's hashes before it is
    // offered; a trusted one is added in seed mode (see add).
    UpdateResult<Ok> seed(const std::string& torrent, const std::filesystem::path& folder,
                          const std::filesystem::path& name, bool trusted,
                          std::stop_token stop) override {
        try {
            auto handle = add(torrent, folder, name, trusted);
            if (!handle) return std::move(handle).error();
            std::mutex wait;
            std::condition_variable_any idle;
            std::unique_lock lock(wait);
            while (!stop.stop_requested()) {
                // Nobody notifies this condition variable: with a predicate that stays false, the
                // wait is a one-second sleep that a stop request cuts short.
                idle.wait_for(lock, stop, 1s, [] { return false; });
                const lt::torrent_status status = handle->status({});
                if (status.errc) {
                    remove(*handle);
                    return UpdateError(UpdateError::Http{"peer-to-peer: " + status.errc.message()});
                }
            }
            remove(*handle);
            return Ok{};
        } catch (const std::exception& e) {
            return UpdateError(UpdateError::Http{std::string("peer-to-peer: ") + e.what()});
        }
    }

    // Returns as soon as the torrent is added. The session goes on seeding it until unshare_all or
    // the destructor, and an error that comes up later is not reported here.
    UpdateResult<Ok> share(const std::string& torrent, const std::filesystem::path& folder,
                           const std::filesystem::path& name) override {
        try {
            auto handle = add(torrent, folder, name, true);
            if (!handle) return std::move(handle).error();
            std::lock_guard lock(shares_mutex_);
            shares_.push_back(*handle);
            return Ok{};
        } catch (const std::exception& e) {
            return UpdateError(UpdateError::Http{std::string("peer-to-peer: ") + e.what()});
        }
    }

    void unshare_all() override {
        std::vector<lt::torrent_handle> shares;
        {
            std::lock_guard lock(shares_mutex_);
            // The list is emptied under the lock and the removals run outside it: each may wait up
            // to 10 seconds, and a share on another thread would be held up that long.
            shares.swap(shares_);
        }
        try {
            for (const lt::torrent_handle& handle : shares) remove(handle);
        } catch (const std::exception&) {
        }
    }

    std::vector<std::string> listening() const override {
        std::lock_guard lock(mutex_);
        return {listening_.begin(), listening_.end()};
    }
    std::uint64_t banned() const override { return banned_.load(); }

  private:
    // libtorrent's limits are int. A larger rate is cut to the highest int instead of turning
    // negative: 3000000000 becomes 2147483647. Zero stays zero, no limit.
    static int clamp(std::uint64_t rate) {
        return static_cast<int>(std::min<std::uint64_t>(rate, 0x7fffffff));
    }

    // Adds a torrent of one file, to be stored in `folder` under `name`. With `from_peers` given,
    // a PeerBytes plugin adds up there what BitTorrent peers send. A refusal by the session is
    // returned as an error, but torrent bytes that do not parse throw, so callers need a try block
    // around it.
    UpdateResult<lt::torrent_handle> add(
        const std::string& torrent, const std::filesystem::path& folder,
        const std::filesystem::path& name, bool seed_mode,
        std::shared_ptr<std::atomic<std::uint64_t>> from_peers = nullptr) {
        lt::add_torrent_params params;
        if (from_peers)
            params.extensions.push_back(
                [from_peers](const lt::torrent_handle&,
                             lt::client_data_t) -> std::shared_ptr<lt::torrent_plugin> {
                    return std::make_shared<PeerBytes>(from_peers);
                });
        params.ti = std::make_shared<lt::torrent_info>(
            lt::span<char const>(torrent.data(), torrent.size()), lt::from_span);
        params.save_path = platform::path_text(folder);
        // The torrent's own name chooses nothing: the file is the one named here.
        params.renamed_files[lt::file_index_t{0}] = platform::path_text(name);
        // Neither paused nor managed by libtorrent's queue: the torrent starts at once and is not
        // put on hold in favour of others, which a fetch would take for a stall.
        params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
        // A torrent the session already has gives its existing handle instead of an error.
        params.flags &= ~lt::torrent_flags::duplicate_is_error;
        // In seed mode the file is taken as complete without a full check first; libtorrent
        // verifies a piece when it is first asked for.
        if (seed_mode) params.flags |= lt::torrent_flags::seed_mode;
        // Space is not allocated ahead; pieces are written at their places as they come.
        params.storage_mode = lt::storage_mode_sparse;
        lt::error_code ec;
        lt::torrent_handle handle = session_->add_torrent(std::move(params), ec);
        if (ec) return UpdateError(UpdateError::Http{"peer-to-peer: " + ec.message()});
        return handle;
    }

    // Takes the torrent out of the session and waits until it is out, so
    // that its file is closed.
    void remove(const lt::torrent_handle& handle) {
        // Read before the removal, as the handle may no longer answer afterwards. The alert that
        // reports the removal carries the same hashes.
        const lt::info_hash_t hashes = handle.info_hashes();
        session_->remove_torrent(handle);
        std::unique_lock lock(mutex_);
        // The predicate also takes the record out of removed_, so that a later removal of the same
        // torrent waits for its own alert. After 10 seconds without one, it returns all the same.
        changed_.wait_for(lock, 10s, [&] { return removed_.erase(hashes) > 0; });
    }

    // Adds the torrent, gives it the web seeds and peers, then looks at it every kPoll until it is
    // complete, fails, stalls or is stopped. The speed limit is charged and progress reported on
    // the way.
    UpdateResult<PeerTally> fetch_torrent(const PeerFetch& fetch, std::stop_token stop) {
        auto from_peers = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto added = add(fetch.torrent, fetch.folder, fetch.holder, false, from_peers);
        if (!added) return std::move(added).error();
        const lt::torrent_handle handle = *added;
        // Takes the torrent out on every early return and on an exception, so that a failed fetch
        // leaves nothing running in the session.
        struct Out {
            LibtorrentSession& self;
            const lt::torrent_handle& handle;
            bool done = false;
            ~Out() {
                if (!done) self.remove(handle);
            }
        } out{*this, handle};
        for (const std::string& seed : fetch.web_seeds) handle.add_url_seed(seed);
        // The peers given, asked again with the web seeds: one that was not
        // listening yet, or dropped the first connection, is tried again.
        const auto connect_peers = [&] {
            for (const std::string& peer : fetch.peers) {
                // Cut at the last colon, as an IPv6 host has colons of its own: in "[::1]:6881" it
                // is at 5, so the host is the 3 characters from 1, "::1". An entry without a colon
                // is passed over, and so is one whose host is not a numeric address, since
                // make_address looks up no names.
                const auto colon = peer.rfind(':');
                if (colon == std::string::npos) continue;
                lt::error_code ec;
                const lt::address address = lt::make_address(
                    peer.substr(0, colon).starts_with('[') ? peer.substr(1, colon - 2)
                                                           : peer.substr(0, colon),
                    ec);
                if (ec) continue;
                handle.connect_peer(lt::tcp::endpoint(
                    address, static_cast<std::uint16_t>(std::stoul(peer.substr(colon + 1)))));
            }
        };
        connect_peers();

        std::uint64_t total = 0;
        // Both clocks start together: the web seeds and peers are first given again after 5
        // seconds, and a torrent that receives nothing at all has the full 30.
        auto seeds_given = std::chrono::steady_clock::now();
        auto last_received = seeds_given;
        std::mutex wait;
        std::condition_variable_any idle;
        std::unique_lock lock(wait);
        for (;;) {
            // A sleep of kPoll that a stop request ends early. The result of the wait is dropped
            // and the token itself is asked.
            if (idle.wait_for(lock, stop, kPoll, [] { return false; }), stop.stop_requested())
                return UpdateError(UpdateError::Paused{});
            const lt::torrent_status status = handle.status({});
            if (status.errc)
                return UpdateError(UpdateError::Http{"peer-to-peer: " + status.errc.message() +
                                                     " (" + platform::path_text(fetch.holder) +
                                                     ")"});
            // Piece data only, without the protocol's overhead. libtorrent's count is signed, and
            // a negative one would turn into a huge number here.
            const auto payload = static_cast<std::uint64_t>(
                std::max<std::int64_t>(0, status.total_payload_download));
            const auto now = std::chrono::steady_clock::now();
            // Only the growth since the last look is charged: 1000 bytes at one poll and 1500 at
            // the next reserve 500. The stall clock restarts only on such growth, so a connected
            // peer that sends nothing does not keep the fetch alive.
            if (payload > total) {
                // What libtorrent received counts against the program's speed
                // limit: the HTTP downloads beside it wait for it.
                if (limit_) limit_->reserve(payload - total);
                total = payload;
                last_received = now;
            } else if (now - last_received >= kStall) {
                return UpdateError(UpdateError::Http{
                    "peer-to-peer: nothing received for 30 s (" + platform::path_text(fetch.holder) +
                    ")"});
            }
            // What the peers sent, the rest from the web seeds.
            PeerTally shown;
            // The plugin counts on the network thread and can be ahead of the status read above.
            // With a total of 1000 and 1200 counted, this shows 1000 from peers and 0 from
            // servers, where the plain difference would wrap around.
            shown.from_peers = std::min(total, from_peers->load());
            shown.from_servers = total - shown.from_peers;
            if (fetch.progress) fetch.progress(shown);
            // Looked at after the progress call, so the caller has been shown the final tally
            // before it is returned.
            if (status.is_finished || status.state == lt::torrent_status::seeding) {
                // Set before the removal: if remove throws, the destructor of `out` must not call
                // it a second time.
                out.done = true;
                remove(handle);
                return shown;
            }
            if (now - seeds_given >= kWebSeedsAgain) {
                seeds_given = now;
                // What libtorrent still lists is left alone; the web seeds it has dropped are
                // added again.
                const std::set<std::string> present = handle.url_seeds();
                for (const std::string& seed : fetch.web_seeds)
                    if (!present.contains(seed)) handle.add_url_seed(seed);
                connect_peers();
            }
        }
    }

    // The one reader of the session's alerts. Waiting 200 ms at a time bounds how long a stop
    // request, and with it the destructor, has to wait.
    void read_alerts(std::stop_token stop) {
        std::vector<lt::alert*> alerts;
        while (!stop.stop_requested()) {
            if (!session_->wait_for_alert(200ms)) continue;
            // The alerts belong to the session and last only until the next pop_alerts, so what is
            // needed later is copied out in this pass.
            session_->pop_alerts(&alerts);
            std::lock_guard lock(mutex_);
            for (lt::alert* alert : alerts) {
                if (auto* ok = lt::alert_cast<lt::listen_succeeded_alert>(alert)) {
                    // The same address can also be reported for other socket types, such as uTP.
                    // Counting TCP alone, here and for failures, keeps the sum comparable with
                    // interfaces_.
                    if (ok->socket_type == lt::socket_type_t::tcp) {
                        // Built up with +=: GCC 12 at -O3 warns falsely of
                        // overlapping copies in "[" + std::string.
                        std::string address = ok->address.to_string();
                        // Brackets keep the address apart from the port: ::1 on port 6881 is
                        // listed as "[::1]:6881".
                        if (ok->address.is_v6()) {
                            address.insert(0, 1, '[');
                            address += ']';
                        }
                        address += ':';
                        address += std::to_string(ok->port);
                        listening_.insert(std::move(address));
                    }
                } else if (auto* failed = lt::alert_cast<lt::listen_failed_alert>(alert)) {
                    if (failed->socket_type != lt::socket_type_t::tcp) continue;
                    ++listen_failures_;
                    listen_error_ = failed->message();
                } else if (auto* removed = lt::alert_cast<lt::torrent_removed_alert>(alert)) {
                    removed_.insert(removed->info_hashes);
                } else if (lt::alert_cast<lt::peer_ban_alert>(alert)) {
                    ++banned_;
                }
            }
            // Wakes all, as wait_listening and several removals may wait here for different
            // things; a single wake-up could go to one whose condition does not hold yet.
            changed_.notify_all();
        }
    }

    std::shared_ptr<RateLimit> limit_;
    std::uint64_t listener_ = 0;
    std::unique_ptr<lt::session> session_;

    // Mutable so that listening(), which is const, can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> listening_;  // guarded by mutex_
    // Set in the constructor before the alert thread starts and not changed afterwards, so it is
    // read without regard to mutex_.
    std::size_t interfaces_ = 0;
    std::size_t listen_failures_ = 0;    // guarded by mutex_
    std::string listen_error_;           // guarded by mutex_
    std::set<lt::info_hash_t> removed_;  // guarded by mutex_
    // Atomic, so that banned() needs no lock.
    std::atomic<std::uint64_t> banned_{0};
    std::mutex shares_mutex_;
    std::vector<lt::torrent_handle> shares_;  // guarded by shares_mutex_
    std::jthread alerts_;                     // last: it goes first, before what it uses
};

}  // namespace

// If no address can be listened on, the session is destroyed on the way out, its threads with it,
// and the caller gets the last listen error. Exceptions from setting it up become error text too.
// The object stays where it was allocated when the pointer is moved, which the callbacks holding
// its address depend on.
Result<std::unique_ptr<PeerSession>, std::string> PeerSession::start(
    const PeerOptions& options, std::shared_ptr<RateLimit> limit) {
    try {
        auto session = std::make_unique<LibtorrentSession>(options, std::move(limit));
        if (auto listening = session->wait_listening(); !listening)
            return "cannot listen: " + listening.error();
        return std::unique_ptr<PeerSession>(std::move(session));
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace dunmarr
