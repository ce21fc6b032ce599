// Downloads one file with the launcher's downloader and prints how long it
// took. Used by download_throughput.sh to compare with curl.
//   download_bench URL SIZE SHA256 GAME_DIR MANIFEST_PATH
#include <chrono>
#include <cstdio>
#include <string>

#include "core/download.h"

int main(int argc, char** argv) {
    using namespace dunmarr;
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s URL SIZE SHA256 GAME_DIR MANIFEST_PATH\n", argv[0]);
        return 2;
    }
    auto client = http_client();
    if (!client) {
        std::fprintf(stderr, "%s\n", client.error().display_text().c_str());
        return 1;
    }
    const ManifestFile entry{argv[5], std::stoull(argv[2]), argv[3]};
    ProgressTracker tracker({}, 1, entry.size);
    const auto start = std::chrono::steady_clock::now();
    auto record = download_file({**client, argv[1], argv[4], entry, tracker});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!record) {
        std::fprintf(stderr, "%s\n", record.error().display_text().c_str());
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}
