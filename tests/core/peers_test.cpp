// Peers: a file whose entry names a torrent comes from other players and the
// servers (web seeds) at once; the torrent is checked like any document, and
// the manifest's SHA-256 has the last word.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

#include "core/files/sha256.h"
#include "core/files/state.h"
#include "core/p2p/peer_session.h"
#include "core/p2p/torrent.h"
#include "core/update/update_run.h"
#include "support/fake_service.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::FakeService;

namespace {

std::string content(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 4099);
    return s;
}

std::string sha256(std::string_view bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finish_hex();
}

void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

#ifndef _WIN32
// A program started with its arguments, its standard output to /dev/null;
// killed (SIGKILL) when the object goes, unless it was waited for.
class Child {
  public:
    explicit Child(std::vector<std::string> args, const fs::path& out = "/dev/null") {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
};

// A TCP port of 127.0.0.1 that nothing uses at the moment.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}
#endif

// 3 MiB and a bit: several pieces of libtorrent's choosing, and a short last one.
const std::string kData = content(3 * 1024 * 1024 + 12345, 'p');

class Peers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!peers_supported()) GTEST_SKIP() << "this build has no peer-to-peer engine";
        origin_ = dir_.path() / "origin";
        write(origin_ / "Data" / "big.MPQ", kData);
        make({});
    }

    // The torrent as publish makes it, with these trackers.
    void make(std::vector<std::string> trackers, TorrentFormat format = TorrentFormat::V1) {
        auto made = make_torrent(origin_ / "Data" / "big.MPQ", "big.MPQ", {}, trackers, format);
        ASSERT_TRUE(made.ok()) << made.error();
        torrent_ = made->bytes;
        tracker_hashes_ = made->tracker_hashes;
        entry_ = {"Data/big.MPQ", kData.size(), sha256(kData)};
        entry_.torrent = sha256(torrent_);
    }

    // The manifest, the torrent and, unless `serve_file` is false, the file on the service.
    void publish(bool serve_file = true) {
        nlohmann::json file = {{"path", entry_.path},
                               {"size", entry_.size},
                               {"hash", entry_.hash},
                               {"torrent", entry_.torrent}};
        service_.put(
            "/g/version.json",
            nlohmann::json{{"version", "1"}, {"baseUrl", "files"}, {"files", {file}}}.dump());
        service_.put("/g/torrents/" + entry_.torrent + ".torrent", torrent_);
        if (serve_file) service_.put("/g/files/Data/big.MPQ", kData);
    }

    // A player that holds a copy of the file (`bytes`) in its own folder and
    // shares it until the test ends.
    // `upload_limit`: bytes a second it sends at most (0: no limit).
    std::string seeder(const std::string& address, std::string bytes, bool trusted,
                       std::uint64_t upload_limit = 0) {
        const fs::path folder = dir_.path() / ("seed-" + std::to_string(seeders_.size()));
        write(folder / "big.MPQ", bytes);
        auto session = PeerSession::start({.listen = {address + ":0"},
                                           .upload_limit = upload_limit,
                                           .local_as_remote = upload_limit > 0,
                                           .local_discovery = false},
                                          nullptr);
        EXPECT_TRUE(session.ok()) << session.error();
        if (!session.ok()) return "";
        PeerSession& s = **session;
        const std::string listening = s.listening().front();
        threads_.emplace_back([&s, folder, trusted, this](std::stop_token stop) {
            (void)s.seed(torrent_, folder, "big.MPQ", trusted, stop);
        });
        seeders_.push_back(std::move(*session));
        return listening;
    }

    UpdateResult<UpdateOutcome> run(std::vector<std::string> peers,
                                    std::vector<std::string>* notes = nullptr) {
        auto session =
            PeerSession::start({.listen = {"127.0.0.1:0"}, .local_discovery = false}, nullptr);
        EXPECT_TRUE(session.ok()) << session.error();
        if (!session.ok()) return UpdateError(UpdateError::Http{"no session"});
        UpdateOptions o =
            test::quick_update_options(service_.url("/g/version.json"), dir_.path() / "game");
        o.peers = session->get();
        o.direct_peers = std::move(peers);
        o.note = [notes](const std::string& line) {
            if (notes) notes->push_back(line);
        };
        auto client = test::quick_update_client();
        auto result = run_game_update(*client, o, [](const auto&) {});
        downloader_banned_ = (*session)->banned();
        return result;
    }

    void TearDown() override {
        for (auto& t : threads_) t.request_stop();
        threads_.clear();
        seeders_.clear();
    }

    TempDir dir_;
    FakeService service_;
    fs::path origin_;
    std::string torrent_;
    std::vector<std::string> tracker_hashes_;
    ManifestFile entry_;
    std::vector<std::unique_ptr<PeerSession>> seeders_;
    std::vector<std::jthread> threads_;
    std::uint64_t downloader_banned_ = 0;
};

// What the launcher takes of a torrent: only the one its manifest entry
// names, within the caps, of one file of the entry's size; its name is
// never looked at.
TEST_F(Peers, TorrentIsCheckedLikeADocument) {
    const auto entry_for = [&](const std::string& bytes, std::uint64_t size) {
        ManifestFile e = entry_;
        e.size = size;
        e.torrent = sha256(bytes);
        return e;
    };
    const std::string two_files =
        "d4:infod5:filesld6:lengthi3e4:pathl1:aeed6:lengthi3e4:pathl1:beee4:name1:x"
        "12:piece lengthi16384e6:pieces20:" +
        std::string(20, 'h') + "ee";
    const std::string deep = std::string(5000, 'l') + std::string(5000, 'e');
    write(origin_ / "other" / "another-name", kData);
    auto renamed = make_torrent(origin_ / "other" / "another-name", "another-name", {}, {});
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    const struct {
        const char* what;
        std::string bytes;
        ManifestFile entry;
        bool good;
    } cases[] = {
        {"the published torrent", torrent_, entry_, true},
        {"another name (the manifest path decides)", renamed->bytes,
         entry_for(renamed->bytes, kData.size()), true},
        {"another SHA-256 than the entry names", torrent_ + " ", entry_, false},
        {"of another size", torrent_, entry_for(torrent_, kData.size() + 1), false},
        {"two files", two_files, entry_for(two_files, 6), false},
        {"nested past the limits", deep, entry_for(deep, 1), false},
        {"not bencoded", "<html>", entry_for("<html>", 1), false},
        {"over the cap", std::string(kMaxTorrentBytes + 1, 'x'),
         entry_for(std::string(kMaxTorrentBytes + 1, 'x'), 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_torrent(c.bytes, c.entry).ok(), c.good) << c.what;
    EXPECT_EQ(torrent_tracker_hashes(torrent_).size(), 1u) << "v1";
    auto hybrid =
        make_torrent(origin_ / "Data" / "big.MPQ", "big.MPQ", {}, {}, TorrentFormat::Hybrid);
    ASSERT_TRUE(hybrid.ok()) << hybrid.error();
    EXPECT_TRUE(check_torrent(hybrid->bytes, entry_for(hybrid->bytes, kData.size())).ok());
    const auto hashes = torrent_tracker_hashes(hybrid->bytes);
    ASSERT_EQ(hashes.size(), 2u) << "hybrid: v1, and v2 as trackers see it";
    for (const std::string& h : hashes) EXPECT_EQ(h.size(), 40u) << h;
}

// No player has the file: it comes from the web seed, the manifest's own
// server, and lands at its manifest path.
TEST_F(Peers, NoPeersTheWebSeedSendsTheFile) {
    publish();
    auto result = run({});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    EXPECT_EQ(result->bytes_from_peers, 0u);
    EXPECT_GE(result->bytes_fetched, kData.size());
    EXPECT_FALSE(fs::exists(dir_.path() / "game" / "Data" / "big.MPQ.peers.part"));
}

// A peer download that receives nothing (the one player given does not
// answer, the web seed refuses the ranges libtorrent asks for) is bounded
// like a stalled transfer: after 30 s the file comes from the servers, with
// one line.
TEST_F(Peers, APeerDownloadThatReceivesNothingGivesWayToTheServers) {
    publish(false);
    service_.route("/g/files/Data/big.MPQ", [this](const httplib::Request& req,
                                                  httplib::Response& res) {
        if (req.has_header("Range")) {  // a web seed's pieces; the plain download asks for all
            res.status = 404;
            return;
        }
        res.status = 200;
        res.set_content(kData, "application/octet-stream");
    });
    std::vector<std::string> notes;
    const auto started = std::chrono::steady_clock::now();
    auto result = run({"127.0.0.9:9"}, &notes);
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData);
    EXPECT_EQ(result->bytes_from_peers, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("nothing received for 30 s"), std::string::npos) << notes[0];
}

// A swarm of three: two players hold the file, the server does not serve it
// (404): every byte comes from the players.
TEST_F(Peers, PlayersSendTheFileTheServerDoesNot) {
    publish(false);
    const std::string a = seeder("127.0.0.2", kData, false);
    const std::string b = seeder("127.0.0.3", kData, false);
    auto result = run({a, b});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    EXPECT_GE(result->bytes_from_peers, kData.size()) << "every byte, some twice at the end";
}

// A player whose copy went wrong after it was checked (its disk, or a
// player who lies) sends wrong pieces: libtorrent refuses each and bans it,
// an honest player sends the file, and not one wrong byte reaches the game
// folder. The server does not serve the file, so that the two players send
// it all.
TEST_F(Peers, CorruptPeerNeverPutsAWrongByteInTheGameFolder) {
    publish(false);
    const std::string liar = seeder("127.0.0.4", kData, false);
    // Checked at once (3 MiB: well within 5 s, even beside a test run on
    // every processor); then every 16 KiB changed on its disk, under
    // libtorrent's map.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    {
        std::fstream file(dir_.path() / "seed-0" / "big.MPQ",
                          std::ios::in | std::ios::out | std::ios::binary);
        for (std::size_t i = 0; i < kData.size(); i += 16 * 1024) {
            file.seekp(static_cast<std::streamoff>(i));
            file.put(static_cast<char>(~kData[i]));
        }
    }
    // The honest player sends slowly, so that the liar's pieces surely come
    // first and the liar is banned before the file is whole.
    const std::string honest = seeder("127.0.0.5", kData, false, 512 * 1024);
    auto result = run({liar, honest});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    EXPECT_GE(downloader_banned_, 1u) << "the liar was heard and banned";
}

// A torrent that does not match its entry (another publication's, a wrong
// cache): the file comes from the servers, said once.
TEST_F(Peers, WrongTorrentFallsBackToTheServers) {
    publish();
    service_.put("/g/torrents/" + entry_.torrent + ".torrent", torrent_ + "x");
    std::vector<std::string> notes;
    auto result = run({}, &notes);
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("downloaded from the servers, not from peers"), std::string::npos)
        << notes[0];
}

// A torrent of other content of the same size (a publishing mistake):
// libtorrent finds every piece right, the manifest's SHA-256 does not, and
// the file comes from the servers.
TEST_F(Peers, ManifestHashHasTheLastWord) {
    std::string other = kData;
    other[12345] = static_cast<char>(~other[12345]);
    write(origin_ / "Data" / "big.MPQ", other);
    const ManifestFile right = entry_;
    make({});
    entry_.hash = right.hash;  // the manifest names the right content, the torrent the other
    publish();
    seeder("127.0.0.8", other, false);
    std::vector<std::string> notes;
    auto result = run({seeders_.front()->listening().front()}, &notes);
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("does not match the manifest"), std::string::npos) << notes[0];
}

#ifndef _WIN32
// kill -9 while the peers fill the file: nothing unverified is recorded or
// put in place, and the next run checks what the partial file holds and
// finishes the file.
TEST_F(Peers, KilledDuringAPeerDownloadTheNextRunFinishesTheFile) {
    publish();
    const fs::path game = dir_.path() / "game";
    const fs::path holder = game / "Data" / "big.MPQ.peers.part";
    const auto sync = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{DUNMARR_CLI_PATH, "sync",        "--p2p",
                                      "--listen",       "127.0.0.1:0", "--no-local-discovery"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(service_.url("/g/version.json"));
        args.push_back(game.string());
        return args;
    };
    {
        // 256 KiB a second (the web seed on loopback under the limit too):
        // 12 s for the file, killed after about 1.5 s of it.
        Child first(sync({"--limit-rate", "256K", "--local-as-remote"}));
        ASSERT_GT(first.pid(), 0);
        for (int i = 0; i < 500 && !fs::exists(holder); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::kill(first.pid(), SIGKILL);
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
    }
    ASSERT_TRUE(fs::exists(holder));
    EXPECT_FALSE(fs::exists(game / "Data" / "big.MPQ"));
    EXPECT_EQ(load_state(game).files.count("Data/big.MPQ"), 0u) << "nothing unverified is recorded";

    const fs::path out = dir_.path() / "second.out";
    Child second(sync({}), out);
    ASSERT_GT(second.pid(), 0);
    ASSERT_EQ(second.wait(), 0);
    EXPECT_TRUE(read(game / "Data" / "big.MPQ") == kData) << "the file is byte-identical";
    // "1: 1 file downloaded (N bytes fetched, …)": only what the partial file lacked.
    const std::string said = read(out);
    const auto open = said.find("downloaded (");
    ASSERT_NE(open, std::string::npos) << said;
    EXPECT_LT(std::stoull(said.substr(open + 12)), kData.size()) << said;
    EXPECT_FALSE(fs::exists(holder));
    EXPECT_EQ(load_state(game).files.count("Data/big.MPQ"), 1u);
}

// A tracker introduces the players: Debian's opentracker, which serves only
// the info-hashes of its whitelist (publish writes them). The downloader is
// told of no peer, the server does not serve the file.
TEST_F(Peers, TrackerIntroducesThePlayers) {
    if (!fs::exists("/usr/bin/opentracker")) GTEST_SKIP() << "opentracker is not installed";
    const int port = free_port();
    const std::string announce = "http://127.0.0.1:" + std::to_string(port) + "/announce";
    make({announce});
    const fs::path tracker_dir = dir_.path() / "tracker";
    std::string whitelist;
    for (const std::string& h : tracker_hashes_) whitelist += h + "\n";
    write(tracker_dir / "whitelist.txt", whitelist);
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(tracker_dir, fs::perms::others_exec | fs::perms::others_read,
                    fs::perm_options::add);
    Child tracker({"/usr/bin/opentracker", "-i", "127.0.0.1", "-p", std::to_string(port), "-P",
                   std::to_string(port), "-d", tracker_dir.string(), "-w", "whitelist.txt"},
                  dir_.path() / "tracker.log");
    ASSERT_GT(tracker.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    publish(false);
    seeder("127.0.0.6", kData, false);
    seeder("127.0.0.7", kData, false);
    auto result = run({});
    ASSERT_TRUE(result.ok()) << result.error().display_text() << "\n"
                             << read(dir_.path() / "tracker.log");
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    EXPECT_GE(result->bytes_from_peers, kData.size()) << "every byte, some twice at the end";
}

// dunmarr-cli seed on an operator's copy of the game folder: the folder is
// checked against the manifest, then its file is shared until Ctrl+C; a
// player whose server does not serve the file gets all of it from the seed.
TEST_F(Peers, SeedCommandSharesTheFolderUntilInterrupted) {
    publish(false);
    const fs::path box = dir_.path() / "box";
    write(box / "Data" / "big.MPQ", kData);
    const std::string address = "127.0.0.9:" + std::to_string(free_port());
    const fs::path out = dir_.path() / "seed.out";
    Child seed({DUNMARR_CLI_PATH, "seed", "--listen", address, "--no-local-discovery",
                service_.url("/g/version.json"), box.string()},
               out);
    ASSERT_GT(seed.pid(), 0);
    for (int i = 0; i < 500 && read(out).find("sharing with other players") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(read(out).find("sharing with other players on " + address), std::string::npos)
        << read(out);
    auto result = run({address});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    EXPECT_GE(result->bytes_from_peers, kData.size());
    ::kill(seed.pid(), SIGINT);
    EXPECT_EQ(seed.wait(), 0) << read(out);
}

// Another client seeds a copy of the game folder from the published
// torrent: Debian's Transmission (3.00, which reads v1 torrents).
TEST_F(Peers, TransmissionSeedsAPublishedTorrent) {
    if (!fs::exists("/usr/bin/transmission-cli"))
        GTEST_SKIP() << "transmission-cli is not installed";
    publish(false);
    const fs::path copy = dir_.path() / "copy";
    write(copy / "big.MPQ", kData);
    write(dir_.path() / "big.torrent", torrent_);
    const int port = free_port();
    // Nothing beyond this machine: no DHT, no local discovery, no peer exchange.
    write(dir_.path() / "transmission" / "settings.json",
          R"({"dht-enabled": false, "lpd-enabled": false, "pex-enabled": false,
              "port-forwarding-enabled": false, "bind-address-ipv4": "127.0.0.1"})");
    Child transmission(
        {"transmission-cli", "-g", (dir_.path() / "transmission").string(), "-w", copy.string(),
         "-p", std::to_string(port), "-M", "-U", (dir_.path() / "big.torrent").string()},
        dir_.path() / "transmission.log");
    ASSERT_GT(transmission.pid(), 0);
    // It checks the copy first, then seeds; the downloader keeps trying the peer.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto result = run({"127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_TRUE(read(dir_.path() / "game" / "Data" / "big.MPQ") == kData)
        << "the file is byte-identical";
    EXPECT_GE(result->bytes_from_peers, kData.size()) << "every byte, some twice at the end";
}
#endif

}  // namespace
