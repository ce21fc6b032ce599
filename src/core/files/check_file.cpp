/*
 * Decides whether a local file can stay as it is, cheapest evidence first. Metadata and any
 * earlier record go through a verdict that reads no content, and only an undecided file is hashed
 * and compared with the manifest. An empty optional asks for a download, while a failed read is an
 * error.
 */
#include "core/files/check_file.h"

#include "core/files/hash.h"

namespace dunmarr {

FileRecord file_record_from(std::string hash, const FileMetadata& metadata) {
    return FileRecord{
        .hash = std::move(hash), .size = metadata.size, .modified = metadata.modified};
}

MetadataVerdict judge_by_metadata(const Result<FileMetadata, std::error_code>& metadata,
                                  const ManifestFile& entry, const FileRecord* recorded) {
    // A failed query holds no metadata to look at, so it is tested before the other two.
    if (!metadata || !metadata->regular || metadata->size != entry.size)
        return MetadataVerdict::Download;
    // The times must be equal, not merely no newer: with a record at 500, a file at 400 or 600 is
    // hashed.
    if (recorded && recorded->size == entry.size && recorded->modified == metadata->modified) {
        if (recorded->hash == entry.hash) return MetadataVerdict::Recorded;
        // The record vouches for other content: an earlier release's file,
        // wrong without reading it.
        return MetadataVerdict::Download;
    }
    return MetadataVerdict::Hash;
}

UpdateResult<std::optional<FileRecord>> check_content(const std::filesystem::path& local_path,
                                                      const ManifestFile& entry,
                                                      const FileMetadata& metadata,
                                                      std::stop_token stop) {
    auto state = hash_file(local_path, kWholeFile, stop);
    if (!state) return UpdateError(UpdateError::Io{local_path, state.error()});
    std::string digest = state->finish_hex();
    if (digest != entry.hash) return std::optional<FileRecord>();
    return std::optional<FileRecord>(file_record_from(std::move(digest), metadata));
}

UpdateResult<std::optional<FileRecord>> check_file(const std::filesystem::path& local_path,
                                                   const ManifestFile& entry,
                                                   const FileRecord* recorded,
                                                   std::stop_token stop) {
    const auto metadata = read_file_metadata(local_path);
    switch (judge_by_metadata(metadata, entry, recorded)) {
        case MetadataVerdict::Download:
            return std::optional<FileRecord>();
        case MetadataVerdict::Recorded:
            return std::optional<FileRecord>(*recorded);
        case MetadataVerdict::Hash:
            break;
    }
    // Only a successful query gets the Hash verdict, so metadata holds a value here.
    return check_content(local_path, entry, *metadata, stop);
}

}  // namespace dunmarr
