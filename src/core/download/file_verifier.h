// The last word on a file's new content, whatever the method that brought
// it: its size and whole SHA-256 against the manifest entry; then the one
// step that puts it in place and makes its record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "core/base/update_error.h"
#include "core/download/file_sink.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

class FileVerifier {
  public:
    explicit FileVerifier(const ManifestFile& entry) : entry_(entry) {}

    // Whether `more` bytes after the first `so_far` still fit the entry's
    // size: a source that sends more is refused before they are written.
    // SizeMismatch with the size they would reach.
    UpdateResult<Ok> admit(std::uint64_t so_far, std::uint64_t more) const;

    // The content's size, then its whole SHA-256, against the entry: the
    // lower-case hex digest when both match. SizeMismatch, HashMismatch.
    UpdateResult<std::string> verify(SinkContent content) const;

  private:
    const ManifestFile& entry_;
};

// Puts a verified content in place: the file that holds it (`holder`, in the
// target's folder) is renamed over the target unless it is the target, and
// the record of the file is made with the digest the verifier gave. The
// rename reaches the disk before the state that records it is saved
// (save_state). Failures: Io naming the target, Paused (a stop during the
// rename).
UpdateResult<FileRecord> put_in_place(const FileTarget& target, const std::filesystem::path& holder,
                                      std::string digest, std::stop_token stop = {});

// The end of every method: what the finished sink holds is verified and put
// in place. A content whose hash is wrong is discarded (FileSink::discard);
// one of another size stays where it is (a short one may be continued).
UpdateResult<FileRecord> settle_file(FileSink& sink, SinkContent content,
                                     std::stop_token stop = {});

}  // namespace dunmarr
