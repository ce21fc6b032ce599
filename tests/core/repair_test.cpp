// Block repair: a wrong file with a block map is mended with single-range
// requests for the blocks that differ, and anything unusual falls back to a
// whole download.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/base/constants.h"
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

// The literal byte ranges further down depend on this size: blocks 2 to 7 are bytes 8192-32767,
// and a file of 16 blocks has 65536 bytes.
constexpr std::uint64_t kBlock = 4096;

// Repeatable pseudo-random bytes: the same seed gives the same content, and a longer string starts
// with the shorter one.
std::string content(std::size_t size, std::uint32_t seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps, as intended. The top byte is used because the low byte of
        // such a sequence repeats every 256 steps, which would make all blocks of 4096 bytes
        // identical and hide a block written to the wrong place.
        seed = seed * 1664525u + 1013904223u;
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

std::string sha256_of(std::string_view bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finish_hex();
}

std::string block_map(std::string_view file, std::uint64_t block = kBlock) {
    std::string map;
    for (std::size_t at = 0; at < file.size(); at += block) {
        Sha256 h;
        h.update(file.data() + at, std::min<std::size_t>(block, file.size() - at));
        const auto digest = h.finish();
        map.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    return map;
}

class Repair : public ::testing::Test {
  protected:
    // Publishes files (name -> content) with block maps under /game/.
    void publish(const std::vector<std::pair<std::string, std::string>>& files,
                 std::uint64_t block = kBlock) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, data] : files) {
            const std::string map = block_map(data, block);
            const std::string map_hash = sha256_of(map);
            list.push_back({{"path", name},
                            {"size", data.size()},
                            {"hash", sha256_of(data)},
                            {"blockSize", block},
                            {"blockMap", map_hash}});
            service_.put("/game/files/" + name, data);
            service_.put("/game/blocks/" + map_hash, map);
            maps_[name] = map_hash;
        }
        service_.put("/game/version.json",
                     nlohmann::json{{"version", "v2"}, {"baseUrl", "files"}, {"files", list}}.dump());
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

    // The Range headers sent for a file, in order ("" for a whole request),
    // after the first `skip` requests.
    std::vector<std::string> ranges(const std::string& name, std::size_t skip = 0) const {
        std::vector<std::string> out;
        for (const auto& r : service_.requests("/game/files/" + name)) out.push_back(r.get("Range"));
        // The service logs requests over the whole test, so callers pass the count taken before
        // their run. The minimum keeps the erase within bounds if fewer requests were logged.
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(skip, out.size())));
        return out;
    }
    // The end block is exclusive while the last byte of an HTTP range is inclusive, hence the
    // minus one. With a size of 262244, blocks 20 to 21 give "bytes=81920-86015", and 64 to 65
    // stop at the end of the file: "bytes=262144-262243".
    static std::string range(std::uint64_t first_block, std::uint64_t end_block, std::uint64_t size) {
        return "bytes=" + std::to_string(first_block * kBlock) + "-" +
               std::to_string(std::min(end_block * kBlock, size) - 1);
    }

    FakeService service_;
    const TempDir dir_;
    // Has to stay below dir_, since members are initialised in the order of their declaration.
    const fs::path game_ = dir_.path() / "game";
    // File name to the hash of its latest map, for tests that need the map's address.
    std::map<std::string, std::string> maps_;
    std::mutex mutex_;
    std::vector<std::string> notes_;
    std::vector<ProgressEvent::Downloading> downloads_;
};

}  // namespace

// The file on disk against the published one: what is fetched, with which
// requests, and the folder ends right and recorded.
TEST_F(Repair, FetchesOnlyTheBlocksThatDiffer) {
    constexpr std::size_t kSize = 64 * kBlock + 100;  // the last block is short
    const std::string published = content(kSize, 1);
    const auto changed = [&](std::initializer_list<std::size_t> blocks) {
        std::string local = published;
        // XOR with a value other than zero is sure to change the byte. Offset 7 also lies inside
        // the short last block, which has 100 bytes.
        for (const std::size_t b : blocks) local[b * kBlock + 7] ^= 0x5a;
        return local;
    };
    // An empty list of ranges means no request at all: the file with a tail already holds every
    // published block and only has to lose the surplus. The file of 50 blocks and 10 bytes has
    // block 50 only in part, so that block is fetched again with the missing ones.
    const struct {
        const char* name;
        std::string local;
        std::vector<std::string> ranges;
    } cases[] = {
        {"one damaged byte", changed({20}), {range(20, 21, kSize)}},
        {"changed blocks, two of them adjacent", changed({3, 40, 41, 64}),
         {range(3, 4, kSize), range(40, 42, kSize), range(64, 65, kSize)}},
        {"grown at its end", published.substr(0, 50 * kBlock + 10), {range(50, 65, kSize)}},
        {"longer than published", published + "tail", {}},
        {"first and last block", changed({0, 64}), {range(0, 1, kSize), range(64, 65, kSize)}},
    };
    for (const auto& c : cases) {
        publish({{"a.bin", published}});
        write_bytes(game_ / "a.bin", c.local);
        const std::size_t before = service_.requests("/game/files/a.bin").size();
        auto result = run();
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().display_text();
        EXPECT_EQ(read_bytes(game_ / "a.bin"), published) << c.name;
        EXPECT_EQ(ranges("a.bin", before), c.ranges) << c.name;
        EXPECT_EQ(load_state(game_).files.at("a.bin").hash, sha256_of(published)) << c.name;
        // The streamed text is evaluated only on failure, when there is a first note to show.
        EXPECT_TRUE(notes_.empty()) << c.name << ": " << notes_.front();
        // Without this the next case would start with the record this run has just made for a.bin.
        fs::remove(game_ / ".launcher-state.json");
    }
}

// Blocks larger than one read of the file are read and hashed in pieces,
// both to judge them and for the whole file's hash: a damaged byte in the
// last piece of a block brings that block alone, and the file ends right.
TEST_F(Repair, BlocksLargerThanOneReadAreJudgedWhole) {
    constexpr std::uint64_t kLarge = (300 << 10) + 7;  // not a multiple of the read size
    constexpr std::size_t kSize = 3 * kLarge + 1000;
    const std::string published = content(kSize, 4);
    publish({{"a.bin", published}}, kLarge);
    std::string local = published;
    local[2 * kLarge - 1] ^= 0x5a;
    write_bytes(game_ / "a.bin", local);
    auto result = run();
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(read_bytes(game_ / "a.bin"), published);
    EXPECT_EQ(ranges("a.bin"), std::vector<std::string>{"bytes=" + std::to_string(kLarge) + "-" +
                                                        std::to_string(2 * kLarge - 1)});
    EXPECT_TRUE(notes_.empty()) << notes_.front();
}

// A file to repair that follows a whole download is asked for its blocks
// alone, never sent for whole ahead of its turn.
TEST_F(Repair, AFileToRepairAfterADownloadIsAskedForItsBlocksOnly) {
    constexpr std::size_t kSize = 8 * kBlock;
    const std::string fresh = content(kSize, 2), published = content(kSize, 3);
    publish({{"a.bin", fresh}, {"b.bin", published}});
    std::string local = published;
    local[5 * kBlock + 1] ^= 0x33;
    write_bytes(game_ / "b.bin", local);
    auto result = run();
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(read_bytes(game_ / "a.bin"), fresh);
    EXPECT_EQ(read_bytes(game_ / "b.bin"), published);
    EXPECT_EQ(ranges("a.bin"), std::vector<std::string>{""});
    EXPECT_EQ(ranges("b.bin"), std::vector<std::string>{range(5, 6, kSize)});
}

// The window and the command line count the bytes fetched, not the file's size.
TEST_F(Repair, ProgressCountsTheBytesFetched) {
    const std::string published = content(32 * kBlock, 2);
    publish({{"a.bin", published}});
    std::string local = published;
    // Two adjacent blocks of 32 are damaged, so the totals must read 8192 bytes and not the 131072
    // of the whole file.
    local[5 * kBlock] ^= 1;
    local[6 * kBlock] ^= 1;
    write_bytes(game_ / "a.bin", local);
    ASSERT_TRUE(run().ok());
    ASSERT_FALSE(downloads_.empty());
    const auto& last = downloads_.back();
    EXPECT_EQ(last.bytes_total, 2 * kBlock);
    EXPECT_EQ(last.bytes_done, 2 * kBlock);
    // The repair flag is looked for in any event, because by the last one the file may no longer
    // be the current one.
    EXPECT_TRUE(std::any_of(downloads_.begin(), downloads_.end(),
                            [](const auto& d) { return d.repairing && d.current_file == "a.bin"; }));
}

// Whatever stands in the way of a repair, the file is downloaded whole, as
// without a map, and the diagnostics say why.
TEST_F(Repair, FallsBackToAWholeDownload) {
    const std::string published = content(16 * kBlock, 3);
    std::string local = published;
    local[9 * kBlock] ^= 1;
    // The map of another file has the right 512 bytes, so only its hash gives it away. The short
    // one has 15 digests, 480 bytes, and is reported by its size although its hash is wrong too.
    const struct {
        const char* name;
        std::function<void(FakeService&, const std::string& map_path)> spoil;
        std::string note;
    } cases[] = {
        {"no map", [](FakeService& s, const std::string& map) { s.fail(map, {Fault::http_status(404)}); },
         "a.bin: downloaded whole, not repaired: block map: HTTP 404"},
        {"map of another file",
         [&](FakeService& s, const std::string& map) { s.put(map, block_map(content(16 * kBlock, 9))); },
         "a.bin: downloaded whole, not repaired: block map: does not match its SHA-256"},
        {"map of the wrong size",
         [](FakeService& s, const std::string& map) { s.put(map, std::string(15 * 32, 'x')); },
         "a.bin: downloaded whole, not repaired: block map: 480 bytes, not the 512"},
        {"range ignored",
         [](FakeService& s, const std::string&) { s.fail("/game/files/a.bin", {Fault::ignore_range()}); },
         "files are downloaded whole, not repaired: the server does not answer range requests (HTTP 200)"},
        {"416", [](FakeService& s, const std::string&) { s.fail("/game/files/a.bin", {Fault::http_status(416)}); },
         "(HTTP 416)"},
        {"501", [](FakeService& s, const std::string&) { s.fail("/game/files/a.bin", {Fault::http_status(501)}); },
         "(HTTP 501)"},
        {"another range",
         [](FakeService& s, const std::string&) {
             // A well-formed partial answer for block 0, while the damage is in block 9, bytes
             // 36864-40959. Status 206 is not enough; the range named in the answer has to be the
             // one asked for.
             s.fail("/game/files/a.bin", {Fault::content_range("bytes 0-4095/65536")});
         },
         "(HTTP 206, bytes 0-4095/65536)"},
    };
    for (const auto& c : cases) {
        publish({{"a.bin", published}});
        // Comes after publish, which would otherwise put the good map back and which also fills in
        // the map's address.
        c.spoil(service_, "/game/blocks/" + maps_["a.bin"]);
        // The previous case left the file whole, so the damage has to be made again.
        write_bytes(game_ / "a.bin", local);
        fs::remove(game_ / ".launcher-state.json");
        notes_.clear();
        const std::size_t before = service_.requests("/game/files/a.bin").size();
        auto result = run();
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().display_text();
        EXPECT_EQ(read_bytes(game_ / "a.bin"), published) << c.name;
        const auto sent = ranges("a.bin");
        EXPECT_EQ(sent.back(), "") << c.name << ": the last request is for the whole file";
        // At most one refused range and then the whole file; a refusal is not retried.
        EXPECT_LE(sent.size() - before, 2u) << c.name;
        ASSERT_EQ(notes_.size(), 1u) << c.name;
        EXPECT_NE(notes_[0].find(c.note), std::string::npos) << c.name << ": " << notes_[0];
    }
}

// A server that ignores ranges is told once, and no other file of the run
// tries a repair.
TEST_F(Repair, ServerWithoutRangesIsToldOnce) {
    const std::string a = content(8 * kBlock, 4), b = content(8 * kBlock, 5);
    publish({{"a.bin", a}, {"b.bin", b}});
    write_bytes(game_ / "a.bin", a.substr(0, 5 * kBlock));
    write_bytes(game_ / "b.bin", b.substr(0, 5 * kBlock));
    // Only a.bin meets the fault, and b.bin would get its range if it asked. The whole request for
    // b.bin below thus shows that the answer for one file settles the matter for the run.
    service_.fail("/game/files/a.bin", {Fault::ignore_range()});
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(read_bytes(game_ / "a.bin"), a);
    EXPECT_EQ(read_bytes(game_ / "b.bin"), b);
    EXPECT_EQ(notes_.size(), 1u);
    EXPECT_EQ(ranges("b.bin"), std::vector<std::string>{""});
}

// A block that arrives wrong is never written: the range is asked for again,
// and a server that keeps sending it wrong fails the run like a bad download.
TEST_F(Repair, ABlockThatArrivesWrongIsNeverWritten) {
    const std::string published = content(8 * kBlock, 6);
    publish({{"a.bin", published}});
    std::string local = published;
    local[2 * kBlock] ^= 1;
    write_bytes(game_ / "a.bin", local);
    std::string served = published;
    // The served copy is wrong at byte 9 of the block, the local one at byte 0, so the bytes on
    // disk tell whether the bad block was written. The map still describes the published content.
    served[2 * kBlock + 9] ^= 1;
    service_.put("/game/files/a.bin", served);
    auto result = run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), UpdateError::Kind::HashMismatch);
    EXPECT_EQ(ranges("a.bin").size(), 3u) << "three attempts";
    EXPECT_EQ(read_bytes(game_ / "a.bin"), local) << "the wrong block was not written";
    EXPECT_FALSE(load_state(game_).files.contains("a.bin"));
}

// A range cut short is asked for again from its first block not yet written;
// a server that sends more than the range asked for is not trusted with
// ranges again. Either way the file ends right, and the bytes add up.
TEST_F(Repair, RangesThatGoWrongMidway) {
    const std::string published = content(16 * kBlock, 8);
    std::string local = published;
    // Two runs of damage: blocks 2 to 7 together and block 12 alone, seven blocks in all.
    for (const std::size_t b : {2, 3, 4, 5, 6, 7, 12}) local[b * kBlock] ^= 1;
    // Faults are used up one per request, in order. The cut lets 8292 bytes through: blocks 2 and
    // 3 are complete and kept, the 100 bytes of block 4 are not, so the next request starts at
    // block 4. In the second case the header names exactly the range asked for, so it gives no
    // ground for refusal by itself.
    const struct {
        const char* name;
        std::vector<Fault> faults;
        std::vector<std::string> ranges;  // after the map
        std::size_t notes;
    } cases[] = {
        {"cut in the middle of a run", {Fault::cut_short(2 * kBlock + 100)},
         {range(2, 8, published.size()), range(4, 8, published.size()), range(12, 13, published.size())},
         0},
        {"more than asked for", {Fault::content_range("bytes 8192-32767/65536")},
         {range(2, 8, published.size()), ""}, 1},
        {"the second run refused after the first was written",
         {Fault::none(), Fault::ignore_range()},
         {range(2, 8, published.size()), range(12, 13, published.size()), ""}, 1},
    };
    for (const auto& c : cases) {
        publish({{"a.bin", published}});
        write_bytes(game_ / "a.bin", local);
        fs::remove(game_ / ".launcher-state.json");
        notes_.clear();
        downloads_.clear();
        service_.fail("/game/files/a.bin", c.faults);
        const std::size_t before = service_.requests("/game/files/a.bin").size();
        auto result = run();
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().display_text();
        EXPECT_EQ(read_bytes(game_ / "a.bin"), published) << c.name;
        EXPECT_EQ(ranges("a.bin", before), c.ranges) << c.name;
        EXPECT_EQ(notes_.size(), c.notes) << c.name;
        ASSERT_FALSE(downloads_.empty());
        EXPECT_EQ(downloads_.back().bytes_done, downloads_.back().bytes_total) << c.name;
        // A note means the file was fetched whole, and then the total is its full 65536 bytes,
        // even if a first run of blocks had been written. Without one it is the seven blocks,
        // 28672 bytes.
        EXPECT_EQ(downloads_.back().bytes_total,
                  c.notes ? published.size() : 7 * kBlock) << c.name;
    }
}

// A repair cut short (the launcher closed, or killed) leaves a file the state
// does not vouch for: its record went before the first block was written. The
// next run checks it again and fetches only what is still missing.
TEST_F(Repair, ARepairCutShortIsFinishedByTheNextRun) {
    const std::string published = content(64 * kBlock, 7);
    // The first 8 blocks are the same in both versions and the other 56 differ, so the repair asks
    // for one range, from block 8 to the end.
    const std::string old = published.substr(0, 8 * kBlock) + content(56 * kBlock, 70);
    publish({{"a.bin", old}});
    // A complete first run, so that there is a record which the repair can take away.
    ASSERT_TRUE(run().ok());
    ASSERT_TRUE(load_state(game_).files.contains("a.bin"));

    publish({{"a.bin", published}});
    std::stop_source stop;
    // Starts as true so that the check below also fails if the handler is never reached.
    bool recorded_while_writing = true;
    service_.route("/game/files/a.bin", [&](const httplib::Request&, httplib::Response& res) {
        // Looked up before any byte of the answer is sent: the record must be gone by the time the
        // range is requested.
        recorded_while_writing = load_state(game_).files.contains("a.bin");
        // Half of the range, then the launcher goes.
        const std::size_t from = 8 * kBlock, half = 28 * kBlock;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                            std::to_string(published.size() - 1) + "/" +
                                            std::to_string(published.size()));
        // Shared, and captured by value below, because the content provider is called after this
        // handler has returned.
        auto body = std::make_shared<std::string>(published.substr(from));
        res.set_content_provider(
            body->size(), "application/octet-stream",
            [&, body, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call sends 28 of the 56 blocks; the next one arrives with the offset
                // at half and goes on to the wait.
                if (offset < half) {
                    sink.write(body->data() + offset, half);
                    return true;
                }
                // The rest never comes: once ten new blocks are on disk, the launcher goes.
                for (int i = 0; i < 500; ++i) {
                    // Polls for up to about five seconds. Ten blocks are enough, as the later ones
                    // may still be on their way to the disk.
                    const std::string now = read_bytes(game_ / "a.bin");
                    if (now.compare(8 * kBlock, 10 * kBlock, published, 8 * kBlock, 10 * kBlock) == 0)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // The stop is requested before the connection breaks, so the run finds it already
                // set and does not just ask for the rest again.
                stop.request_stop();
                return false;
            });
    });
    auto first = run(stop.get_token());
    ASSERT_FALSE(first.ok());
    EXPECT_FALSE(recorded_while_writing) << "the record went before the first block was written";
    EXPECT_FALSE(load_state(game_).files.contains("a.bin"));
    // Where the first run stopped: the first block that is not yet the published one.
    const std::string half_done = read_bytes(game_ / "a.bin");
    // The count starts after the 8 blocks both versions share. It ends at block 36 at the latest,
    // because nothing beyond the 28 blocks sent can match.
    std::size_t resume = 8;
    while (half_done.compare(resume * kBlock, kBlock, published, resume * kBlock, kBlock) == 0)
        ++resume;
    EXPECT_GE(resume, 18u) << "ten blocks at least were written";

    // Takes the place of the stalling handler and answers whatever range is asked for, since where
    // the first run stopped depends on timing.
    service_.route("/game/files/a.bin", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string range = req.get_header_value("Range");
        const auto dash = range.find('-');
        // Skips the 6 characters of "bytes=". If the first run stopped at block 18,
        // "bytes=73728-262143" gives 73728 here and 262143 below.
        const std::uint64_t from = std::stoull(range.substr(6, dash - 6));
        const std::uint64_t last = std::stoull(range.substr(dash + 1));
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                            std::to_string(last) + "/" +
                                            std::to_string(published.size()));
        // Both ends are inclusive, hence the plus one.
        res.set_content(published.substr(from, last - from + 1), "application/octet-stream");
    });
    const std::size_t before = service_.requests("/game/files/a.bin").size();
    auto second = run();
    ASSERT_TRUE(second.ok()) << second.error().display_text();
    EXPECT_EQ(read_bytes(game_ / "a.bin"), published);
    const auto sent = ranges("a.bin");
    // Exactly one request more than before: the remainder comes as a single range, with no whole
    // download after it.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), range(resume, 64, published.size())) << "only what the first run left";
}
