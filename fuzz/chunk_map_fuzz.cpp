// The chunk map reader: the first eight bytes of the input are the size of
// the file the map is read for, the rest the map. What it accepts must be
// what a map of that file is, and must be written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/chunks/chunk_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::uint64_t file_size = 0;
    std::memcpy(&file_size, data, 8);
    file_size %= std::uint64_t{1} << 40;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 8, size - 8);
    const auto map = dunmarr::parse_chunk_map(bytes, file_size);
    if (!map) return 0;
    if (!map->sizes.valid()) std::abort();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < map->chunks.size(); ++i) {
        const auto length = map->chunks[i].size;
        if (length == 0 || length > map->sizes.max_size) std::abort();
        if (i + 1 < map->chunks.size() && length < map->sizes.min_size) std::abort();
        total += length;
    }
    if (total != file_size) std::abort();
    if (dunmarr::write_chunk_map(*map) != bytes) std::abort();
    return 0;
}
