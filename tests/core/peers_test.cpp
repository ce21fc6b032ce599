// Peers: a file whose entry names a torrent comes from other players and the
// servers (web seeds) at once; the torrent is checked like any document, and
// the manifest's SHA-256 has the last word.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files/state.h"

#include "core/files/sha256.h"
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
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// 3 MiB and a bit: several pieces of libtorrent's choosing, and a short last one.
const std::string kData = content(3 * 1024 * 1024 + 12345, 'p');

class Peers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!peers_supported()) GTEST_SKIP() << "this build has no peer-to-peer engine";
        origin_ = dir_.path() / "origin";
        write(origin_ / "Data" / "big.MPQ", kData);
        auto made = make_torrent(origin_ / "Data" / "big.MPQ", "big.MPQ", {}, {});
        ASSERT_TRUE(made.ok()) << made.error();
        torrent_ = made->bytes;
        entry_ = {"Data/big.MPQ", kData.size(), sha256(kData)};
        entry_.torrent = sha256(torrent_);
    }

    // The manifest, the torrent and, unless `serve_file` is false, the file on the service.
    void publish(bool serve_file = true) {
        nlohmann::json file = {{"path", entry_.path}, {"size", entry_.size}, {"hash", entry_.hash},
                               {"torrent", entry_.torrent}};
        service_.put("/g/version.json",
                     nlohmann::json{{"version", "1"}, {"baseUrl", "files"}, {"files", {file}}}.dump());
        service_.put("/g/torrents/" + entry_.torrent + ".torrent", torrent_);
        if (serve_file) service_.put("/g/files/Data/big.MPQ", kData);
    }

    // A player that holds a copy of the file (`bytes`) in its own folder and
    // shares it until the test ends.
    std::string seeder(const std::string& address, std::string bytes, bool trusted) {
        const fs::path folder = dir_.path() / ("seed-" + std::to_string(seeders_.size()));
        write(folder / "big.MPQ", bytes);
        auto session = PeerSession::start({.listen = {address + ":0"}, .local_discovery = false}, nullptr);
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

    UpdateResult<UpdateOutcome> run(std::vector<std::string> peers, std::vector<std::string>* notes = nullptr) {
        auto session = PeerSession::start({.listen = {"127.0.0.1:0"}, .local_discovery = false}, nullptr);
        EXPECT_TRUE(session.ok()) << session.error();
        if (!session.ok()) return UpdateError(UpdateError::Http{"no session"});
        UpdateOptions o = test::quick_update_options(service_.url("/g/version.json"), dir_.path() / "game");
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
        "12:piece lengthi16384e6:pieces20:" + std::string(20, 'h') + "ee";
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
    EXPECT_EQ(torrent_tracker_hash(torrent_).size(), 40u);
}

// No player has the file: it comes from the web seed, the manifest's own
// server, and lands at its manifest path.
TEST_F(Peers, NoPeersTheWebSeedSendsTheFile) {
    publish();
    auto result = run({});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(read(dir_.path() / "game" / "Data" / "big.MPQ"), kData);
    EXPECT_EQ(result->bytes_from_peers, 0u);
    EXPECT_GE(result->bytes_fetched, kData.size());
    EXPECT_FALSE(fs::exists(dir_.path() / "game" / "Data" / "big.MPQ.peers.part"));
}

// A swarm of three: two players hold the file, the server does not serve it
// (404): every byte comes from the players.
TEST_F(Peers, PlayersSendTheFileTheServerDoesNot) {
    publish(false);
    const std::string a = seeder("127.0.0.2", kData, false);
    const std::string b = seeder("127.0.0.3", kData, false);
    auto result = run({a, b});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(read(dir_.path() / "game" / "Data" / "big.MPQ"), kData);
    EXPECT_GT(result->bytes_from_peers, 0u);
}

// A player whose copy went wrong after it was checked (its disk, or a
// player who lies) sends wrong pieces: libtorrent refuses each and bans it,
// an honest player sends the file, and not one wrong byte reaches the game
// folder. The server does not serve the file, so that the two players send
// it all.
TEST_F(Peers, CorruptPeerNeverPutsAWrongByteInTheGameFolder) {
    publish(false);
    const std::string liar = seeder("127.0.0.4", kData, false);
    // Checked at once (3 MiB); then every 16 KiB changed on its disk, under libtorrent's map.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
        std::fstream file(dir_.path() / "seed-0" / "big.MPQ", std::ios::in | std::ios::out | std::ios::binary);
        for (std::size_t i = 0; i < kData.size(); i += 16 * 1024) {
            file.seekp(static_cast<std::streamoff>(i));
            file.put(static_cast<char>(~kData[i]));
        }
    }
    const std::string honest = seeder("127.0.0.5", kData, false);
    auto result = run({liar, honest});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(read(dir_.path() / "game" / "Data" / "big.MPQ"), kData);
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
    EXPECT_EQ(read(dir_.path() / "game" / "Data" / "big.MPQ"), kData);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("downloaded from the servers, not from peers"), std::string::npos) << notes[0];
}

// kill -9 while the peers fill the file: nothing unverified is recorded or
// put in place, and the next run checks what the partial file holds and
// finishes the file.
TEST_F(Peers, KilledDuringAPeerDownloadTheNextRunFinishesTheFile) {
    publish();
    const fs::path game = dir_.path() / "game";
    const fs::path holder = game / "Data" / "big.MPQ.peers.part";
    const std::string cli = DUNMARR_CLI_PATH, url = service_.url("/g/version.json"), folder = game.string();
    const auto spawn = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{cli, "sync", "--p2p", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        args.push_back(folder);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    };
    const auto wait_exit = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    // 256 KiB a second (the web seed on loopback under the limit too): 12 s
    // for the file, killed after about 1.5 s of it.
    const pid_t first = spawn({"--limit-rate", "256K", "--local-as-remote"});
    ASSERT_GT(first, 0);
    for (int i = 0; i < 500 && !fs::exists(holder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(first, SIGKILL);
    EXPECT_EQ(wait_exit(first), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(holder));
    EXPECT_FALSE(fs::exists(game / "Data" / "big.MPQ"));
    EXPECT_EQ(load_state(game).files.count("Data/big.MPQ"), 0u) << "nothing unverified is recorded";

    const pid_t second = spawn({});
    ASSERT_GT(second, 0);
    ASSERT_EQ(wait_exit(second), 0);
    EXPECT_EQ(read(game / "Data" / "big.MPQ"), kData);
    EXPECT_FALSE(fs::exists(holder));
    EXPECT_EQ(load_state(game).files.count("Data/big.MPQ"), 1u);
}

}  // namespace
