// What the file system says about a file, as verification needs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/base/result.h"
#include "platform/file_info.h"
#include "platform/folder.h"

namespace dunmarr {

// As the platform tells it, with size and time 0 unless the file is regular.
using FileMetadata = platform::FileInfo;

// Nanoseconds since 1970-01-01 00:00 UTC; 0 for earlier times.
std::uint64_t file_time_ns(std::filesystem::file_time_type time);

// Reads the metadata, following links. Fails only when the path cannot be
// queried (missing, no access); a path that exists but is no regular file
// gives `regular` false.
Result<FileMetadata, std::error_code> read_file_metadata(const std::filesystem::path& path);

// The same for a path below an open folder ("/"-separated, as the manifest
// spells it after the path rules).
Result<FileMetadata, std::error_code> read_file_metadata(const platform::Folder& folder,
                                                         const std::string& relative);

}  // namespace dunmarr
