#include "core/files/hash.h"

#include <algorithm>
#include <memory>

#include "platform/shared_read_file.h"

namespace dunmarr {

Result<Sha256, std::error_code> hash_file(const std::filesystem::path& path, std::uint64_t limit,
                                          std::stop_token stop) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return ec;

    Sha256 state;
    auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
    for (std::uint64_t left = limit; left > 0;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kHashReadSize));
        const std::size_t got = file.read(buffer.get(), want, ec);
        if (ec) return ec;
        if (got == 0) break;
        state.update(buffer.get(), got);
        left -= got;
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
    auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        // A read never crosses the end of a block.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_size - in_block, kHashReadSize));
        const std::size_t got = file.read(buffer.get(), want, ec);
        if (ec) return ec;
        if (got == 0) break;
        whole.update(buffer.get(), got);
        block.update(buffer.get(), got);
        in_block += got;
        if (in_block == block_size) end_block();
    }
    if (in_block > 0) end_block();
    return whole;
}

}  // namespace dunmarr
