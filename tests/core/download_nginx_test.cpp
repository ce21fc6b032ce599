// The downloader against a real web server's range handling.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/files/hash.h"
#include "core/download/download.h"
#include "support/http_test_support.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace dunmarr::test;

namespace {

TEST(DownloadWithNginx, StoppedDownloadContinuesFromItsPartialFile) {
    const auto nginx = NginxServer::binary();
    if (!nginx) GTEST_SKIP() << "nginx is not installed";

    const TempDir base;
    const fs::path www = base / "www", game = base / "game";
    fs::create_directories(www / "Data");
    fs::create_directories(game);

    // 24 MiB, or 25165824 bytes. It is a multiple of 8, so the 8-byte copies below end exactly at
    // the end of the string.
    constexpr std::uint64_t kSize = 24u << 20;
    std::string content(kSize, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < content.size(); i += 8) {
        // A xorshift generator with a fixed seed gives the same bytes on every run, without the
        // short repeats that could hide a piece written at the wrong offset.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(content.data() + i, &x, 8);
    }
    std::ofstream(www / "Data" / "big file.bin", std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    Sha256 whole;
    whole.update(content.data(), content.size());
    const ManifestFile entry{"Data/big file.bin", kSize, whole.finish_hex()};

    NginxServer server(*nginx, www);
    ASSERT_TRUE(server.running()) << server.log();
    auto client = quick_client();
    // The URL escapes the space in the name; the manifest entry and the paths on disk keep it
    // plain.
    const std::string url = server.url("/Data/big%20file.bin");

    // First call: stopped once half the file has arrived. The clock moves
    // 200 ms per report, so no report is throttled away.
    std::stop_source stop;
    auto now = ProgressTracker::Clock::time_point{};
    ProgressTracker first(
        [&](ProgressEvent e) {
            // Asking for the stop from within a progress report ends the transfer at a known
            // point: past the half, with the rest still to come.
            if (std::get<ProgressEvent::Downloading>(e.detail).bytes_done >= kSize / 2)
                stop.request_stop();
        },
        1, kSize, [&] { return now += std::chrono::milliseconds(200); });
    HttpSource source(*client, url);
    auto paused = download_file({source, game, entry, first}, stop.get_token());
    ASSERT_FALSE(paused.ok());
    ASSERT_EQ(paused.error().kind(), UpdateError::Kind::Paused) << paused.error().display_text();
    const fs::path partial = game / "Data" / "big file.bin.part";
    const std::uint64_t kept = fs::file_size(partial);
    // More than half may be kept, because data can arrive between the report and the stop. The
    // file must still be incomplete, or the second call would have nothing to ask for.
    EXPECT_GE(kept, kSize / 2);
    EXPECT_LT(kept, kSize);
    EXPECT_FALSE(fs::exists(game / "Data" / "big file.bin"));

    // Second call: a range request for the rest only.
    ProgressTracker second({}, 1, kSize);
    auto record = download_file({source, game, entry, second});
    ASSERT_TRUE(record.ok()) << record.error().display_text();
    // The kept bytes count as done but not as transferred, so a server sending the whole file
    // again would show here.
    EXPECT_EQ(second.bytes_transferred(), kSize - kept);
    EXPECT_EQ(second.bytes_done(), kSize);
    EXPECT_FALSE(fs::exists(partial));
    auto on_disk = hash_file(game / "Data" / "big file.bin", kWholeFile);
    ASSERT_TRUE(on_disk.ok());
    EXPECT_EQ(on_disk->finish_hex(), entry.hash);
    EXPECT_EQ(fs::file_size(game / "Data" / "big file.bin"), kSize);

}

}  // namespace
