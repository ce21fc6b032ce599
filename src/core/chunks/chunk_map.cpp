/*
 * Reads and writes the binary chunk map, and cuts files into the chunks that such a map lists.
 * parse_chunk_map and write_chunk_map share one layout, a 20-byte header and 36-byte records, so a
 * change to one needs the same change in the other. cut_file streams a file through a Chunker,
 * which finds the cuts, and hashes each chunk on the way; the overload taking a path only opens
 * the file and hands it on.
 */
#include "core/chunks/chunk_map.h"

#include <cstring>
#include <limits>

#include "core/files/file_reads.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

namespace {

// Built from the highest byte down, so the machine's own byte order does not matter: 00 40 00 00
// gives 0x4000, 16384. The cast keeps bytes from 0x80 up from being sign-extended.
std::uint32_t read_u32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
    return v;
}

void append_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

Result<ChunkMap, std::string> parse_chunk_map(std::string_view bytes, std::uint64_t file_size) {
    if (bytes.size() > kMaxChunkMapSize) return std::string("larger than 64 MiB");
    // The length is checked before the sizes are read, as they lie in bytes 8 to 19.
    if (bytes.size() < kChunkMapHeaderSize || !bytes.starts_with(kChunkMapMagic))
        return std::string("not a chunk map of a known rule");
    ChunkMap map;
    map.sizes = {read_u32(bytes.data() + 8), read_u32(bytes.data() + 12),
                 read_u32(bytes.data() + 16)};
    if (!map.sizes.valid()) return std::string("chunk sizes the rule cannot cut with");
    const std::string_view records = bytes.substr(kChunkMapHeaderSize);
    if (records.size() % kChunkRecordSize != 0) return std::string("a record cut short");
    const std::size_t count = records.size() / kChunkRecordSize;
    // Only an empty file has a map without records.
    if ((count == 0) != (file_size == 0)) return std::string("chunks do not cover the file");
    map.chunks.resize(count);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char* record = records.data() + i * kChunkRecordSize;
        Chunk& chunk = map.chunks[i];
        chunk.size = read_u32(record);
        const bool last = i + 1 == count;
        // Zero is tested by itself because the last chunk is exempt from min_size.
        if (chunk.size == 0 || chunk.size > map.sizes.max_size ||
            (!last && chunk.size < map.sizes.min_size))
            return "chunk " + std::to_string(i) + ": " + std::to_string(chunk.size) +
                   " bytes, outside the rule's sizes";
        std::memcpy(chunk.digest.data(), record + 4, chunk.digest.size());
        total += chunk.size;
        // The total is already too large, so the check after the loop reports it.
        if (total > file_size) break;
    }
    if (total != file_size)
        return "chunks of " + std::to_string(total) + " bytes for a file of " +
               std::to_string(file_size);
    return map;
}

std::string write_chunk_map(const ChunkMap& map) {
    std::string out(kChunkMapMagic);
    out.reserve(kChunkMapHeaderSize + map.chunks.size() * kChunkRecordSize);
    append_u32(out, map.sizes.min_size);
    append_u32(out, map.sizes.avg_size);
    append_u32(out, map.sizes.max_size);
    for (const Chunk& chunk : map.chunks) {
        append_u32(out, chunk.size);
        out.append(reinterpret_cast<const char*>(chunk.digest.data()), chunk.digest.size());
    }
    return out;
}

Result<std::uint64_t, std::error_code> cut_file(
    const std::filesystem::path& path, ChunkSizes sizes,
    const std::function<void(std::uint64_t offset, const Chunk& chunk)>& on_chunk, Sha256* whole,
    std::stop_token stop) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return ec;
    return cut_file(file, sizes, on_chunk, whole, stop);
}

Result<std::uint64_t, std::error_code> cut_file(
    platform::SharedReadFile& file, ChunkSizes sizes,
    const std::function<void(std::uint64_t offset, const Chunk& chunk)>& on_chunk, Sha256* whole,
    std::stop_token stop) {
    std::error_code ec;
    Chunker chunker(sizes);
    Sha256 hash;
    std::uint64_t offset = 0;   // of the current chunk
    std::uint32_t in_chunk = 0;  // its bytes so far
    const auto end_chunk = [&] {
        // The same hash object goes on to the next chunk, so this relies on finish() leaving it
        // ready to start afresh.
        Chunk chunk{.size = in_chunk, .digest = hash.finish()};
        on_chunk(offset, chunk);
        offset += in_chunk;
        in_chunk = 0;
    };
    FileReads reads(file, std::numeric_limits<std::uint64_t>::max());
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        const auto got = reads.next(ec);
        if (ec) return ec;
        if (got.empty()) break;
        if (whole) whole->update(got.data(), got.size());
        auto data = reinterpret_cast<const std::uint8_t*>(got.data());
        std::size_t left = got.size();
        while (left > 0) {
            // One read may hold several cuts or none. With 100 KiB read and a cut after 70, feed()
            // takes 70 KiB, the chunk ends, and the next round feeds the other 30 to a new chunk.
            const std::size_t part = chunker.feed(data, left);
            hash.update(data, part);
            in_chunk += static_cast<std::uint32_t>(part);
            data += part;
            left -= part;
            if (chunker.cut()) end_chunk();
        }
    }
    // What follows the last cut is the file's last chunk, however short. An empty file, or one
    // that ends on a cut, leaves nothing here, so no chunk of zero bytes is reported.
    if (in_chunk > 0) end_chunk();
    return offset;
}

}  // namespace dunmarr
