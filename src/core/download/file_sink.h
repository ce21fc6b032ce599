// Where the new content of a game file goes, whatever the method that brings
// it (a whole download, the rest of a partial file, a block repair): a sink
// takes the content's bytes in order, hashes them, and has them on their way
// to the disk before the file is recorded. The methods differ only in where
// the bytes come from; file_verifier has the last word on what the sink holds.
//
// A method opens the target's folder (TargetFolders) and makes its
// FileTarget, opens a sink on it, books what it brings on a ProgressScope,
// gives the sink the content in order, finishes it, and ends with
// settle_file, which verifies, puts the file in place and makes its record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <system_error>

#include "core/base/result.h"
#include "core/base/update_error.h"
#include "core/files/hashing_writer.h"
#include "core/files/sha256.h"
#include "core/manifest/manifest.h"
#include "platform/folder.h"
#include "platform/output_file.h"

namespace dunmarr {

// The file a method brings right: its entry and the open folder that holds it
// (from TargetFolders), with its names there.
struct FileTarget {
    FileTarget(const ManifestFile& entry, const platform::Folder& folder,
               const std::filesystem::path& game_dir);

    const ManifestFile& entry;
    const platform::Folder& folder;
    std::filesystem::path path;          // in the game folder, for errors
    std::filesystem::path name;          // in its folder
    std::filesystem::path partial;       // the ".part" file beside it
    std::filesystem::path partial_name;  // and its name in the folder
    std::string name_text;               // the name as UTF-8
};

// The content a sink holds: how many bytes and the SHA-256 state over all of them.
struct SinkContent {
    std::uint64_t size = 0;
    Sha256 hash;
};

// Takes the bytes of a file's new content, in order, into the file that
// holds them (sink.name() in the target's folder). Used by one thread.
class FileSink {
  public:
    explicit FileSink(const FileTarget& target) : target_(target) {}
    virtual ~FileSink() = default;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // The next bytes of the content, after every byte before. A failure may
    // be that of an earlier write that the sink finished later.
    virtual Result<Ok, std::error_code> write(std::span<const char> bytes) = 0;
    // Every byte given is written and on its way to the disk, so that a
    // record of the file can trust it, and the file is closed: the content
    // held. Once only; whatever was written stays, failure or not.
    virtual Result<SinkContent, std::error_code> finish() = 0;
    // The content was proved wrong: the file that holds it goes, unless it
    // is the target itself (a file changed in place is found wrong again by
    // the next check).
    virtual void discard() = 0;

    const FileTarget& target() const { return target_; }
    // The file that holds the content in the target's folder, and its path
    // in the game folder, for errors.
    virtual const std::filesystem::path& name() const = 0;
    virtual std::filesystem::path path() const = 0;

  protected:
    const FileTarget& target_;
};

// A new file beside the target, its ".part" file, written from the start or
// continued after what an earlier partial file holds; hashed as it is
// written (HashingWriter). put_in_place renames it over the target.
class PartialFileSink final : public FileSink {
  public:
    // What the target's partial file holds that may be kept: its size and
    // the hash of those bytes. Nothing (size 0) when there is none, it is
    // empty or larger than the entry, or it is not a regular file (a link is
    // not read: it is refused when opened). Failures: Io, Paused.
    static UpdateResult<SinkContent> kept(const FileTarget& target, std::stop_token stop);

    // Opens the partial file to continue `kept` after its bytes, or, with
    // nothing kept, to start afresh. Failures: Io naming the partial file.
    static UpdateResult<std::unique_ptr<PartialFileSink>> open(const FileTarget& target,
                                                               SinkContent kept);

    Result<Ok, std::error_code> write(std::span<const char> bytes) override;
    Result<SinkContent, std::error_code> finish() override;
    void discard() override;
    const std::filesystem::path& name() const override { return target_.partial_name; }
    std::filesystem::path path() const override { return target_.partial; }

    PartialFileSink(const FileTarget& target, std::unique_ptr<platform::OutputFile> file,
                    SinkContent kept);

  private:
    std::optional<HashingWriter> writer_;  // until discarded
    std::uint64_t size_ = 0;
};

// The target itself, changed in place: a method that keeps some of its
// bytes names each range of the content in order, kept (read back into the
// hash) or new (written at its offset). finish() gives the file the
// content's size and syncs it.
class InPlaceSink final : public FileSink {
  public:
    // The target opened to be changed in place; the system's error when it
    // cannot be (read-only, busy, a link).
    static Result<std::unique_ptr<InPlaceSink>, std::error_code> open(const FileTarget& target);

    // The next `length` bytes of the content are those already at this offset.
    Result<Ok, std::error_code> keep(std::uint64_t length);
    Result<Ok, std::error_code> write(std::span<const char> bytes) override;
    Result<SinkContent, std::error_code> finish() override;
    void discard() override {}
    const std::filesystem::path& name() const override { return target_.name; }
    std::filesystem::path path() const override { return target_.path; }

    // The file as it is, for a method that judges what to keep; safe from
    // another thread while this one writes.
    std::uint64_t size_on_disk(std::error_code& ec) const { return file_->size(ec); }
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size,
                        std::error_code& ec) const {
        return file_->read_at(offset, buffer, size, ec);
    }

    InPlaceSink(const FileTarget& target, std::unique_ptr<platform::OutputFile> file);

  private:
    std::unique_ptr<platform::OutputFile> file_;
    Sha256 hash_;
    std::uint64_t position_ = 0;
    std::unique_ptr<char[]> buffer_;  // for keep, made at its first call
};

}  // namespace dunmarr
