// SHA-256 over a file, shared by verification and the downloader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stop_token>
#include <string>
#include <system_error>

#include "core/files/file_reads.h"
#include "core/files/sha256.h"
#include "core/base/result.h"

namespace dunmarr {

inline constexpr std::uint64_t kWholeFile = std::numeric_limits<std::uint64_t>::max();


// Feeds the file's first `limit` bytes (fewer when the file is shorter) to a
// fresh SHA-256 state and returns the running state, so a caller can go on
// hashing where the file ends. Reads kHashReadSize bytes at a time, and past
// the first 4 MiB reads ahead of the hash on a thread of its own. A stop
// request ends it with std::errc::operation_canceled.
Result<Sha256, std::error_code> hash_file(const std::filesystem::path& path, std::uint64_t limit,
                                          std::stop_token stop = {});

// hash_file of the whole file that also appends to `map` the SHA-256 digest
// (32 bytes) of each block_size bytes of it, the last block shorter: the
// file's block map.
Result<Sha256, std::error_code> hash_file_blocks(const std::filesystem::path& path,
                                                 std::uint64_t block_size, std::string& map,
                                                 std::stop_token stop = {});

}  // namespace dunmarr
