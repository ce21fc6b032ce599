// A file's chunk map: the lengths and SHA-256 digests of the file's
// content-defined chunks (chunker.h), in order, and the sizes of the rule
// that cut them. Published beside the manifest under its own SHA-256, which
// the file's manifest entry names (`chunkMap`).
//
// The format, little-endian:
//   8 bytes   "DMCHUNK1": the rule (FastCDC, normalised level 2, the gear
//             table of chunker.cpp); another rule is another name
//   3 x u32   the rule's min_size, avg_size, max_size
//   then, per chunk, u32 length and its 32-byte SHA-256
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/result.h"
#include "core/chunks/chunker.h"
#include "core/files/sha256.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

inline constexpr std::string_view kChunkMapMagic = "DMCHUNK1";
inline constexpr std::size_t kChunkMapHeaderSize = 8 + 3 * 4;
inline constexpr std::size_t kChunkRecordSize = 4 + 32;
// Nothing larger is fetched or read: a map of 64 MiB covers a file of 29 GiB
// cut with the default sizes.
inline constexpr std::uint64_t kMaxChunkMapSize = std::uint64_t{64} << 20;

// Files up to this size get no chunk map: the whole file is at most about
// sixteen chunks, and what a map could save is less than its request costs.
inline constexpr std::uint64_t kChunkMapAfter = std::uint64_t{1} << 20;

struct Chunk {
    std::uint32_t size = 0;
    Sha256::Digest digest{};
};

struct ChunkMap {
    ChunkSizes sizes;
    std::vector<Chunk> chunks;
};

// Reads a map of a file of `file_size` bytes. Strict: the name and sizes of
// a known rule, whole records, every chunk within the rule's sizes (only the
// last may be shorter than min_size), their lengths adding up to the file's
// size, nothing after. The error is one line saying what is wrong.
Result<ChunkMap, std::string> parse_chunk_map(std::string_view bytes, std::uint64_t file_size);

// The map's bytes as parse_chunk_map reads them.
std::string write_chunk_map(const ChunkMap& map);

// Cuts a file with the rule of `sizes` and
// hashes each chunk, calling on_chunk(offset, chunk) for each, in order; when
// `whole` is given, the same bytes are fed to it. Reads as hash_file does. A
// stop ends it with std::errc::operation_canceled. Gives the file's size.
Result<std::uint64_t, std::error_code> cut_file(
    const std::filesystem::path& path, ChunkSizes sizes,
    const std::function<void(std::uint64_t offset, const Chunk& chunk)>& on_chunk,
    Sha256* whole = nullptr, std::stop_token stop = {});
// The same of a file already open, from where it stands.
Result<std::uint64_t, std::error_code> cut_file(
    platform::SharedReadFile& file, ChunkSizes sizes,
    const std::function<void(std::uint64_t offset, const Chunk& chunk)>& on_chunk,
    Sha256* whole = nullptr, std::stop_token stop = {});

}  // namespace dunmarr
