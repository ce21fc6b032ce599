/*
 * Decides whether finished content becomes the game file. settle_file() runs the size and hash
 * check first and only then put_in_place(), so unverified content is never renamed over the
 * target.
 */
#include "core/download/file_verifier.h"

#include <utility>

#include "core/files/check_file.h"
#include "core/files/file_metadata.h"

namespace dunmarr {

UpdateResult<Ok> FileVerifier::admit(std::uint64_t so_far, std::uint64_t more) const {
    if (so_far + more > entry_.size)
        return UpdateError(UpdateError::SizeMismatch{entry_.path, entry_.size, so_far + more});
    return Ok{};
}

UpdateResult<std::string> FileVerifier::verify(SinkContent content) const {
    // Size comes first, so short content is reported as SizeMismatch, not HashMismatch, and
    // settle_file() leaves its bytes for a later attempt.
    if (content.size != entry_.size)
        return UpdateError(UpdateError::SizeMismatch{entry_.path, entry_.size, content.size});
    std::string digest = content.hash.finish_hex();
    if (digest != entry_.hash) return UpdateError(UpdateError::HashMismatch{entry_.path});
    return digest;
}

UpdateResult<FileRecord> put_in_place(const FileTarget& target, const std::filesystem::path& holder,
                                      std::string digest, std::stop_token stop) {
    // Content changed in place already bears the target's name and needs no rename.
    if (holder != target.name) {
        std::error_code ec;
        target.folder.rename(holder, target.name, ec, stop);
        if (ec && stop.stop_requested()) return UpdateError(UpdateError::Paused{});
        if (ec) return UpdateError(UpdateError::Io{target.path, ec});
    }
    // Read after the rename, through the final name, so that the record describes the file now in
    // place.
    auto metadata = read_file_metadata(target.folder, target.name_text);
    if (!metadata.ok()) return UpdateError(UpdateError::Io{target.path, metadata.error()});
    return file_record_from(std::move(digest), *metadata);
}

UpdateResult<FileRecord> settle_file(FileSink& sink, SinkContent content, std::stop_token stop) {
    auto digest = FileVerifier(sink.target().entry).verify(std::move(content));
    if (!digest.ok()) {
        if (digest.error().kind() == UpdateError::Kind::HashMismatch) sink.discard();
        return std::move(digest.error());
    }
    return put_in_place(sink.target(), sink.name(), std::move(*digest), stop);
}

}  // namespace dunmarr
