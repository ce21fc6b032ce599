// Chunk updates against a real web server's range handling: what publish
// writes, served by nginx, brought to the next release with few bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core/files/state.h"
#include "core/update/update_run.h"
#include "support/nginx_server.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"
#include "tools/publish.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace dunmarr::test;

namespace {

// The engine's output is fixed by the standard, so a seed gives the same bytes on every platform
// and run. Each draw fills eight bytes, lowest first, and the second bound ends the last group
// early when n is not a multiple of 8.
std::string random_bytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = random();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
    }
    return out;
}

// Parent folders come first because an ofstream creates none; binary mode keeps line-end bytes
// unchanged on Windows.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ChunkUpdateWithNginx, TheNextReleaseCostsWhatChanged) {
    const auto nginx = NginxServer::binary();
    if (!nginx) GTEST_SKIP() << "nginx is not installed";
    const TempDir base;
    const fs::path www = base / "www", files = www / "files", game = base / "game";
    const std::string archive = random_bytes(6 << 20, 11), member = random_bytes(200 << 10, 12);

    // Empties the folder first, so a name left out of the content is gone from the new release.
    // The base URL is relative and names this same folder under the web root.
    const auto release = [&](const std::string& version,
                             std::vector<std::pair<std::string, std::string>> content) {
        fs::remove_all(files);
        for (const auto& [name, bytes] : content) put(files / name, bytes);
        tools::PublishOptions options;
        options.game_dir = files;
        options.version = version;
        options.base_url = "files";
        auto published = tools::publish(options, www / "version.json");
        ASSERT_TRUE(published.ok()) << published.error();
    };
    NginxServer server(*nginx, www);
    ASSERT_TRUE(server.running()) << server.log();
    auto client = quick_update_client();
    std::vector<std::string> notes;
    // Each call works on the same game folder, so the second finds what the first installed. Notes
    // add up across calls until the test clears them.
    const auto run = [&] {
        UpdateOptions options = quick_update_options(server.url("/version.json"), game);
        options.note = [&](const std::string& line) { notes.push_back(line); };
        return run_game_update(*client, options, [](ProgressEvent) {});
    };

    const std::string other = random_bytes(3 << 20, 13);
    release("v1", {{"Data/patch-3.MPQ", other}, {"Data/patch-4.MPQ", archive}, {"Wow.exe", "MZ"}});
    ASSERT_TRUE(run().ok());
    // A member inserted early into one archive, and the other renamed.
    std::string inserted = archive;
    // Shifts everything after the first 300 KiB by 200 KiB: the old bytes are still there, but at
    // other offsets.
    inserted.insert(300 << 10, member);
    release("v2", {{"Data/patch-4.MPQ", inserted}, {"Data/patch-5.MPQ", other}, {"Wow.exe", "MZ"}});
    notes.clear();
    // The limit checked below is 204800 + 524288 + 204800 = 933888 bytes, about a tenth of the
    // release, so fetching either archive whole would exceed it.
    auto updated = run();
    ASSERT_TRUE(updated.ok()) << updated.error().display_text();
    EXPECT_EQ(read(game / "Data/patch-4.MPQ"), inserted);
    EXPECT_EQ(read(game / "Data/patch-5.MPQ"), other);
    EXPECT_FALSE(fs::exists(game / "Data/patch-3.MPQ"));
    // The new member, the chunks at its two seams, and the two maps.
    EXPECT_LE(updated->bytes_fetched, member.size() + 2 * (256u << 10) + 2 * (100u << 10));
    // The comparison is exact, so a note about a fallback to a whole download would fail here too.
    EXPECT_EQ(notes, std::vector<std::string>{"removed Data/patch-3.MPQ, no longer published"});
    EXPECT_EQ(load_state(game).files.size(), 3u);
}

}  // namespace
