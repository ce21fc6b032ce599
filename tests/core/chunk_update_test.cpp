// Chunk updates: a wrong file with a chunk map is written anew from the
// chunks the folder holds, wherever they lie, and only the others are
// fetched, each run of them with one single-range request.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/chunks/chunk_map.h"
#include "core/chunks/chunker.h"
#include "core/files/sha256.h"
#include "core/files/state.h"
#include "core/update/update_run.h"
#include "support/fake_service.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::Fault;
using dunmarr::test::FakeService;

namespace {

std::string random_bytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = random();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
    }
    return out;
}

std::string sha256_of(std::string_view bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finish_hex();
}

// The chunk map of `data` as the publisher writes it.
std::string chunk_map_of(const std::string& data) {
    ChunkMap map;
    Chunker chunker(map.sizes);
    auto p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t at = 0, start = 0;
    while (at < data.size()) {
        at += chunker.feed(p + at, data.size() - at);
        if (chunker.cut() || at == data.size()) {
            Sha256 h;
            h.update(data.data() + start, at - start);
            map.chunks.push_back({static_cast<std::uint32_t>(at - start), h.finish()});
            start = at;
        }
    }
    return write_chunk_map(map);
}

// The range "bytes=A-B" a request asks for, answered as 206 with its
// Content-Range; the body is the caller's.
std::pair<std::uint64_t, std::uint64_t> answer_range(const httplib::Request& req,
                                                     httplib::Response& res, std::size_t size) {
    const std::string range = req.get_header_value("Range");
    const auto dash = range.find('-');
    const std::uint64_t from = std::stoull(range.substr(6, dash - 6));
    const std::uint64_t last = std::stoull(range.substr(dash + 1));
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(last) +
                                        "/" + std::to_string(size));
    return {from, last};
}

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kMaxChunk = ChunkSizes{}.max_size;

class ChunkUpdate : public ::testing::Test {
  protected:
    // Publishes files (name -> content) with chunk maps under /game/.
    void publish(const std::string& version,
                 const std::vector<std::pair<std::string, std::string>>& files) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, data] : files) {
            const std::string map = chunk_map_of(data);
            const std::string map_hash = sha256_of(map);
            list.push_back({{"path", name},
                            {"size", data.size()},
                            {"hash", sha256_of(data)},
                            {"chunkMap", map_hash}});
            service_.put("/game/files/" + name, data);
            service_.put("/game/blocks/" + map_hash, map);
            published_[name] = data.size();
        }
        service_.put("/game/version.json",
                     nlohmann::json{{"version", version}, {"baseUrl", "files"}, {"files", list}}.dump());
    }

    UpdateResult<UpdateOutcome> run(std::stop_token stop = {}) {
        UpdateOptions o = test::quick_update_options(service_.url("/game/version.json"), game_);
        o.note = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            notes_.push_back(line);
        };
        return run_game_update(
            *test::quick_update_client(), o,
            [this](ProgressEvent e) {
                std::lock_guard lock(mutex_);
                if (auto* d = std::get_if<ProgressEvent::Downloading>(&e.detail)) downloads_.push_back(*d);
            },
            stop);
    }

    // The bytes of file content the service was asked for since the last call.
    std::uint64_t fetched() {
        std::uint64_t total = 0;
        for (const auto& [name, size] : published_)
            for (const auto& r : service_.requests("/game/files/" + name)) {
                const std::string range = r.get("Range");
                if (range.empty()) {
                    total += size;
                    continue;
                }
                const auto dash = range.find('-');
                total += std::stoull(range.substr(dash + 1)) -
                         std::stoull(range.substr(6, dash - 6)) + 1;
            }
        const std::uint64_t now = total - counted_;
        counted_ = total;
        return now;
    }

    FakeService service_;
    const TempDir dir_;
    const fs::path game_ = dir_.path() / "game";
    std::mutex mutex_;
    std::vector<std::string> notes_;
    std::vector<ProgressEvent::Downloading> downloads_;
    std::map<std::string, std::uint64_t> published_;  // name -> size
    std::uint64_t counted_ = 0;
};

}  // namespace

// A release the folder holds, then the next one: what a player on the first
// fetches for the second, whatever moved where.
TEST_F(ChunkUpdate, FetchesOnlyTheChunksTheFolderLacks) {
    const std::string archive = random_bytes(4 * kMiB, 1);
    const std::string member = random_bytes(300 << 10, 2);
    std::string inserted = archive;
    inserted.insert(100 << 10, member);
    std::string removed = archive;
    removed.erase(kMiB, 200 << 10);
    const std::string swapped = archive.substr(2 * kMiB) + archive.substr(0, 2 * kMiB);
    std::string damaged = archive;
    damaged[3 * kMiB + 5] ^= 0x40;
    using Files = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        Files before, after;
        std::string local;  // written over Data/a.MPQ after the first run; empty: none
        std::uint64_t most;  // bytes of file content fetched for the second release
    } cases[] = {
        {"a member inserted early", {{"Data/a.MPQ", archive}}, {{"Data/a.MPQ", inserted}}, "",
         member.size() + 2 * kMaxChunk},
        {"a member removed", {{"Data/a.MPQ", archive}}, {{"Data/a.MPQ", removed}}, "",
         2 * kMaxChunk},
        {"the halves swapped", {{"Data/a.MPQ", archive}}, {{"Data/a.MPQ", swapped}}, "",
         3 * kMaxChunk},
        {"renamed", {{"Data/a.MPQ", archive}}, {{"Data/b.MPQ", archive}}, "", 0},
        {"split in two", {{"Data/a.MPQ", archive}},
         {{"Data/b.MPQ", archive.substr(0, 2 * kMiB)}, {"Data/c.MPQ", archive.substr(2 * kMiB)}},
         "", 3 * kMaxChunk},
        {"a damaged byte", {{"Data/a.MPQ", archive}}, {{"Data/a.MPQ", archive}}, damaged,
         kMaxChunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game_);
        publish("v1", c.before);
        ASSERT_TRUE(run().ok());
        if (!c.local.empty()) write_bytes(game_ / "Data/a.MPQ", c.local);
        publish("v2", c.after);
        fetched();
        notes_.clear();
        auto result = run();
        ASSERT_TRUE(result.ok()) << result.error().display_text();
        EXPECT_LE(fetched(), c.most);
        // Every request asks for one range: many servers and CDNs refuse several.
        for (const auto& [name, size] : published_)
            for (const auto& r : service_.requests("/game/files/" + name))
                EXPECT_EQ(r.get("Range").find(','), std::string::npos) << name;
        const LocalState state = load_state(game_);
        for (const auto& [name, data] : c.after) {
            EXPECT_EQ(read_bytes(game_ / name), data) << name;
            EXPECT_EQ(state.files.at(name).hash, sha256_of(data)) << name;
            EXPECT_FALSE(fs::exists(game_ / (name + ".part"))) << name;
        }
        // What the second release no longer lists went once it was used.
        for (const auto& [name, data] : c.before)
            if (std::none_of(c.after.begin(), c.after.end(),
                             [&](const auto& f) { return f.first == name; })) {
                EXPECT_FALSE(fs::exists(game_ / name)) << name;
                EXPECT_EQ(notes_, std::vector<std::string>{"removed " + name + ", no longer published"});
            }
    }
}

// A partial file that an update of another release left is kept only as
// far as its chunks are this release's: here not at all, and the rest of the
// file still comes from the old content.
TEST_F(ChunkUpdate, AStalePartialFileCostsNothingOfTheRest) {
    const std::string archive = random_bytes(4 * kMiB, 14);
    publish("v1", {{"a.MPQ", archive}});
    ASSERT_TRUE(run().ok());
    std::string changed = archive;
    changed.insert(kMiB, random_bytes(100 << 10, 15));
    publish("v2", {{"a.MPQ", changed}});
    write_bytes(game_ / "a.MPQ.part", random_bytes(kMiB, 16));
    fetched();
    auto result = run();
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(read_bytes(game_ / "a.MPQ"), changed);
    EXPECT_LE(fetched(), (100u << 10) + 2 * kMaxChunk);
    EXPECT_FALSE(fs::exists(game_ / "a.MPQ.part"));
}

// A file whose chunks all lie where the new content has them (a damaged
// byte) is mended in place: the same file, not a new one renamed over it.
TEST_F(ChunkUpdate, AFileDamagedInPlaceIsMendedInPlace) {
    const std::string archive = random_bytes(4 * kMiB, 9);
    publish("v1", {{"a.MPQ", archive}});
    ASSERT_TRUE(run().ok());
    std::string damaged = archive;
    damaged[2 * kMiB + 3] ^= 0x10;
    {
        std::fstream file(game_ / "a.MPQ", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(2 * kMiB + 3);
        file.put(damaged[2 * kMiB + 3]);
    }
#ifndef _WIN32
    struct stat before {};
    ASSERT_EQ(::stat((game_ / "a.MPQ").c_str(), &before), 0);
#endif
    fetched();
    auto result = run();
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(read_bytes(game_ / "a.MPQ"), archive);
    EXPECT_LE(fetched(), kMaxChunk);
#ifndef _WIN32
    struct stat after {};
    ASSERT_EQ(::stat((game_ / "a.MPQ").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "changed in place, not written anew";
#endif
    EXPECT_EQ(load_state(game_).files.at("a.MPQ").hash, sha256_of(archive));
}

// The window counts the bytes fetched, and calls the update a repair.
TEST_F(ChunkUpdate, ProgressCountsTheBytesFetched) {
    const std::string archive = random_bytes(2 * kMiB, 3);
    publish("v1", {{"a.MPQ", archive}});
    ASSERT_TRUE(run().ok());
    std::string changed = archive;
    changed.insert(kMiB, random_bytes(100 << 10, 4));
    publish("v2", {{"a.MPQ", changed}});
    downloads_.clear();
    fetched();
    ASSERT_TRUE(run().ok());
    const std::uint64_t bytes = fetched();
    ASSERT_FALSE(downloads_.empty());
    EXPECT_EQ(downloads_.back().bytes_total, bytes);
    EXPECT_EQ(downloads_.back().bytes_done, bytes);
    EXPECT_TRUE(std::any_of(downloads_.begin(), downloads_.end(),
                            [](const auto& d) { return d.repairing && d.current_file == "a.MPQ"; }));
}

// Whatever stands in the way, the file is downloaded whole and the
// diagnostics say why: a map that is not the one the manifest names, a
// server that ignores ranges.
TEST_F(ChunkUpdate, FallsBackToAWholeDownload) {
    const std::string archive = random_bytes(2 * kMiB, 5);
    std::string changed = archive;
    changed[kMiB] ^= 1;
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* note;
    } cases[] = {
        {"a map that does not match its hash",
         [&] { service_.put("/game/blocks/" + sha256_of(chunk_map_of(changed)), "DMCHUNK1 no map"); },
         "a.MPQ: downloaded whole, not repaired: chunk map: does not match its SHA-256 in the "
         "manifest"},
        {"a server that ignores ranges",
         [&] { service_.fail("/game/files/a.MPQ", {Fault::ignore_range()}); },
         "files are downloaded whole, not repaired: the server does not answer range requests "
         "(HTTP 200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game_);
        publish("v1", {{"a.MPQ", archive}});
        ASSERT_TRUE(run().ok());
        publish("v2", {{"a.MPQ", changed}});
        c.spoil();
        notes_.clear();
        auto result = run();
        ASSERT_TRUE(result.ok()) << result.error().display_text();
        EXPECT_EQ(read_bytes(game_ / "a.MPQ"), changed);
        EXPECT_EQ(notes_, std::vector<std::string>{c.note});
    }
}

// A chunk update stopped part-way leaves the old file as it was and a
// partial file of whole chunks; the next run goes on after them.
TEST_F(ChunkUpdate, AnUpdateCutShortGoesOnWhereItStopped) {
    const std::string archive = random_bytes(4 * kMiB, 6);
    publish("v1", {{"a.MPQ", archive}});
    ASSERT_TRUE(run().ok());
    // New content at the start, so that the first range is long.
    const std::string changed = random_bytes(kMiB, 7) + archive;
    publish("v2", {{"a.MPQ", changed}});
    std::stop_source stop;
    service_.route("/game/files/a.MPQ", [&](const httplib::Request& req, httplib::Response& res) {
        const auto [from, last] = answer_range(req, res, changed.size());
        // Half of the first range, and a little more, then the launcher goes.
        auto body = std::make_shared<std::string>(changed.substr(from, last - from + 1));
        res.set_content_provider(
            body->size(), "application/octet-stream",
            [&, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(body->data(), body->size() / 2 + 1000);
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stop.request_stop();
                return false;
            });
    });
    ASSERT_FALSE(run(stop.get_token()).ok());
    EXPECT_EQ(read_bytes(game_ / "a.MPQ"), archive) << "the old file stays until the new one is whole";
    const std::string partial = read_bytes(game_ / "a.MPQ.part");
    ASSERT_GT(partial.size(), 0u);
    EXPECT_EQ(changed.compare(0, partial.size(), partial), 0) << "the start of the new content";

    service_.route("/game/files/a.MPQ", [&](const httplib::Request& req, httplib::Response& res) {
        const auto [from, last] = answer_range(req, res, changed.size());
        res.set_content(changed.substr(from, last - from + 1), "application/octet-stream");
    });
    fetched();
    auto second = run();
    ASSERT_TRUE(second.ok()) << second.error().display_text();
    EXPECT_EQ(read_bytes(game_ / "a.MPQ"), changed);
    // Only the rest of the new megabyte, from the last whole chunk kept.
    EXPECT_LE(fetched(), kMiB - partial.size() + kMaxChunk);
}
