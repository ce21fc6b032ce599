/*
 * Carries new file content to disk by one of two routes, both hashing the bytes in order.
 * PartialFileSink extends or restarts the ".part" file: kept() hashes what is already there,
 * open() carries that size and hash state on, and HashingWriter handles the later bytes.
 * InPlaceSink works on the target itself through one running offset, which keep() and write() both
 * advance. Either way finish() hands out the size and hash state that the verifier judges.
 */
#include "core/download/file_sink.h"

#include <algorithm>
#include <utility>

#include "core/base/constants.h"
#include "core/files/check_file.h"
#include "core/files/hash.h"
#include "platform/file_info.h"

namespace dunmarr {

namespace fs = std::filesystem;

// Members are initialised in declaration order, so path must stay declared before name and
// partial, and partial before partial_name. For "data/a.bin" the last slash is at 4, so name_text
// starts at 5: "a.bin". Without a slash, rfind gives npos, which plus 1 wraps to 0 and takes the
// whole path. The entry and folder are held by reference and must outlive this object.
FileTarget::FileTarget(const ManifestFile& file, const platform::Folder& holder,
                       const fs::path& game_dir)
    : entry(file),
      folder(holder),
      path(game_file_path(game_dir, file.path)),
      name(path.filename()),
      partial([&] {
          fs::path beside = path;
          beside += kPartSuffix;
          return beside;
      }()),
      partial_name(partial.filename()),
      name_text(file.path.substr(file.path.rfind('/') + 1)) {}

UpdateResult<SinkContent> PartialFileSink::kept(const FileTarget& target, std::stop_token stop) {
    std::error_code ec;
    const platform::FileInfo info = target.folder.entry_info(target.partial_name, ec);
    if (ec || !info.regular) return SinkContent{};
    const std::uint64_t size = info.size;
    // A size equal to the entry's is kept too: that file may be complete and only need its check.
    if (size > target.entry.size || size == 0) return SinkContent{};
    auto prefix = hash_file(target.partial, size, stop);
    if (!prefix.ok()) {
        // A stopped hash also comes back as an error, so the stop is asked about first; otherwise
        // a pause would be reported as a disk failure.
        if (stop.stop_requested()) return UpdateError(UpdateError::Paused{});
        return UpdateError(UpdateError::Io{target.partial, prefix.error()});
    }
    return SinkContent{size, std::move(*prefix)};
}

UpdateResult<std::unique_ptr<PartialFileSink>> PartialFileSink::open(const FileTarget& target,
                                                                     SinkContent kept) {
    const auto mode =
        kept.size > 0 ? platform::OutputFile::Mode::Append : platform::OutputFile::Mode::Truncate;
    std::error_code ec;
    auto file =
        std::make_unique<platform::OutputFile>(target.folder, target.partial_name, mode, ec);
    if (ec) return UpdateError(UpdateError::Io{target.partial, ec});
    return std::make_unique<PartialFileSink>(target, std::move(file), std::move(kept));
}

PartialFileSink::PartialFileSink(const FileTarget& target,
                                 std::unique_ptr<platform::OutputFile> file, SinkContent kept)
    : FileSink(target), size_(kept.size) {
    // The writer is told how many bytes are still to come: with an entry of 100 and 40 kept, 60.
    // The min stops the unsigned subtraction from wrapping.
    writer_.emplace(std::move(file), std::move(kept.hash),
                    target.entry.size - std::min(kept.size, target.entry.size));
}

Result<Ok, std::error_code> PartialFileSink::write(std::span<const char> bytes) {
    if (!writer_->write(bytes)) return writer_->error();
    size_ += bytes.size();
    return Ok{};
}

Result<SinkContent, std::error_code> PartialFileSink::finish() {
    auto hash = writer_->finish();
    if (!hash.ok()) return hash.error();
    return SinkContent{size_, std::move(*hash)};
}

void PartialFileSink::discard() {
    // The writer owns the open file, so it goes before the name is removed. No write() or finish()
    // may follow, as writer_ is then empty.
    writer_.reset();
    std::error_code ignored;
    target_.folder.remove_file(target_.partial_name, ignored);
}

Result<std::unique_ptr<InPlaceSink>, std::error_code> InPlaceSink::open(const FileTarget& target) {
    std::error_code ec;
    auto file = std::make_unique<platform::OutputFile>(target.folder, target.name,
                                                       platform::OutputFile::Mode::Update, ec);
    if (ec) return ec;
    return std::make_unique<InPlaceSink>(target, std::move(file));
}

InPlaceSink::InPlaceSink(const FileTarget& target, std::unique_ptr<platform::OutputFile> file)
    : FileSink(target), file_(std::move(file)) {}

Result<Ok, std::error_code> InPlaceSink::keep(std::uint64_t length) {
    // Read in pieces that stay in the cache while they are hashed.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kHashReadSize);
    while (length > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashReadSize, length));
        std::error_code ec;
        // A short read without a system error means the file ends inside the kept range; it
        // becomes io_error, since the hash would otherwise miss bytes.
        if (file_->read_at(position_, buffer_.get(), want, ec) != want)
            return ec ? ec : std::make_error_code(std::errc::io_error);
        hash_.update(buffer_.get(), want);
        position_ += want;
        length -= want;
    }
    return Ok{};
}

Result<Ok, std::error_code> InPlaceSink::write(std::span<const char> bytes) {
    std::error_code ec;
    file_->write_at(position_, bytes.data(), bytes.size(), ec);
    if (ec) return ec;
    // Hash and offset move only after a successful write, so they describe the same bytes.
    hash_.update(bytes.data(), bytes.size());
    position_ += bytes.size();
    return Ok{};
}

Result<SinkContent, std::error_code> InPlaceSink::finish() {
    // Whatever lay past the content's end goes; the file reaches the disk.
    std::error_code ec;
    // The steps run in this order, each skipped once one has failed. If the old file had 100 bytes
    // and the content has 80, it is cut to 80 before the sync.
    file_->resize(position_, ec);
    if (!ec) file_->sync(ec);
    if (!ec) file_->close(ec);
    if (ec) return ec;
    return SinkContent{position_, std::move(hash_)};
}

}  // namespace dunmarr
