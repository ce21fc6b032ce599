/*
 * Runs a file through SHA-256 in one pass, for the whole and, if wanted, for each block. Both
 * functions pull pieces from FileReads until an empty one and check for a stop before each pull.
 */
#include "core/files/hash.h"

#include <algorithm>

#include "core/files/file_reads.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

Result<Sha256, std::error_code> hash_file(const std::filesystem::path& path, std::uint64_t limit,
                                          std::stop_token stop) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return ec;

    Sha256 state;
    // Declared after file, so it is destroyed first: its destructor waits for a reader thread that
    // may still use file.
    FileReads reads(file, limit);
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        const auto got = reads.next(ec);
        // An error also gives an empty span, so it must be ruled out before the end is.
        if (ec) return ec;
        if (got.empty()) break;
        state.update(got.data(), got.size());
    }
    return state;
}

Result<Sha256, std::error_code> hash_file_blocks(const std::filesystem::path& path,
                                                 std::uint64_t block_size, std::string& map,
                                                 std::stop_token stop) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return ec;
    Sha256 whole, block;
    std::uint64_t in_block = 0;  // bytes of the current block hashed so far
    const auto end_block = [&] {
        const Sha256::Digest digest = block.finish();
        map.append(reinterpret_cast<const char*>(digest.data()), digest.size());
        in_block = 0;
    };
    FileReads reads(file, kWholeFile);
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        auto got = reads.next(ec);
        if (ec) return ec;
        if (got.empty()) break;
        whole.update(got.data(), got.size());
        // A read may cross the end of a block.
        while (!got.empty()) {
            // With blocks of 100 KiB, a read of 128 splits into 100 and 28; the next starts with
            // 72.
            const auto part = static_cast<std::size_t>(
                std::min<std::uint64_t>(block_size - in_block, got.size()));
            block.update(got.data(), part);
            in_block += part;
            got = got.subspan(part);
            if (in_block == block_size) end_block();
        }
    }
    // A last block that came out full was closed in the loop; an empty file adds no digest.
    if (in_block > 0) end_block();
    return whole;
}

}  // namespace dunmarr
