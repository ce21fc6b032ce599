// The per-file decision of an update run: is the file in the game folder
// already what the manifest lists?
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/files/file_metadata.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"
#include "core/base/update_error.h"

namespace dunmarr {

// A fresh record of a file whose content has the given SHA-256 (lower-case
// hexadecimal), with the size and time read before hashing.
FileRecord file_record_from(std::string hash, const FileMetadata& metadata);

// Checks the file at `local_path` (from game_file_path) against its manifest
// entry (hash already lower-cased by validate_manifest). `recorded` is the local
// state's record for the entry's path, nullptr when there is none or for a full
// check.
//
// Returns a record when the file is good (the recorded one unchanged, or a fresh
// one) and nullopt when it must be downloaded: it cannot be queried, is not a
// regular file, or its size or content differs. A file whose size matches and
// whose record still matches the entry's hash and size and the file's time is
// accepted without reading it, and one whose record matches its size and
// time but vouches for another hash (an earlier release's file) must be
// downloaded without reading it; otherwise it is read whole with hash_file. A read
// failure is UpdateError::Io with the local path (a stop request gives Io with
// std::errc::operation_canceled).
//
// Blocking; run it on a thread meant for file work.
//
// judge_by_metadata and check_content are its two halves, for callers that
// query the metadata themselves and read files elsewhere.
UpdateResult<std::optional<FileRecord>> check_file(const std::filesystem::path& local_path,
                                                   const ManifestFile& entry,
                                                   const FileRecord* recorded,
                                                   std::stop_token stop = {});

// What the metadata alone says of a file: it must be downloaded, its
// record still holds (`recorded` is its good record), or it must be hashed.
enum class MetadataVerdict { Download, Recorded, Hash };

// The first half of check_file: the verdict from the metadata, without reading the file.
MetadataVerdict judge_by_metadata(const Result<FileMetadata, std::error_code>& metadata,
                                  const ManifestFile& entry, const FileRecord* recorded);

// The rest of check_file: hashes the file and compares; a good file's record
// carries `metadata`, read before hashing.
UpdateResult<std::optional<FileRecord>> check_content(const std::filesystem::path& local_path,
                                                      const ManifestFile& entry,
                                                      const FileMetadata& metadata,
                                                      std::stop_token stop = {});

}  // namespace dunmarr
