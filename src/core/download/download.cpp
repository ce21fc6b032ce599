#include "core/download/download.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/base/constants.h"
#include "core/files/check_file.h"
#include "core/files/file_metadata.h"
#include "core/files/hash.h"
#include "core/files/hashing_writer.h"
#include "core/http/content_range.h"
#include "core/http/fetch.h"
#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/output_file.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

UpdateError io_error(const fs::path& path, std::error_code ec) {
    return UpdateError::Io{path, ec};
}

// One attempt of download_file; what it adds to bytes done is booked on `progress`.
class Attempt {
  public:
    Attempt(const DownloadJob& job, TargetFolders& folders, const fs::path& target,
            ProgressScope& progress, std::unique_ptr<HttpCall> sent,
            std::optional<std::uint64_t> partial_size, std::stop_token stop)
        : job_(job),
          folders_(folders),
          entry_(job.entry),
          target_(target),
          partial_(partial_path(target)),
          name_(target.filename()),
          partial_name_(partial_.filename()),
          name_text_(entry_.path.substr(entry_.path.rfind('/') + 1)),
          stop_(stop),
          progress_(progress),
          sent_(std::move(sent)),
          partial_size_(partial_size) {}

    UpdateResult<FileRecord> run() {
        // Every entry below the game folder is reached from its open handle
        // without following a link, so nothing is written outside it.
        auto folder = folders_.folder_of(entry_.path);
        if (!folder) return std::move(folder.error());
        folder_ = *folder;

        if (auto prefix = resume_offset(); !prefix.ok()) return prefix.error();

        if (offset_ == entry_.size && offset_ > 0) {  // an earlier call got everything
            count(offset_);
            job_.tracker.report();
            return complete();
        }
        if (entry_.size == 0) {
            std::error_code ec;
            platform::OutputFile empty(*folder_, partial_name_,
                                       platform::OutputFile::Mode::Truncate, ec);
            if (!ec) empty.close(ec);
            if (ec) return io_error(partial_, ec);
            return complete();
        }
        if (auto received = receive(); !received.ok()) return received.error();
        return complete();
    }

  private:
    void count(std::uint64_t bytes) { progress_.add_done(bytes); }

    // How much of an earlier partial file to keep, and the hash of those bytes.
    // Where the check found nothing to keep, the disk is not asked again:
    // with nothing kept the file is asked for whole and any partial file
    // there is started afresh. Where it found some, the partial file may
    // have changed since (an earlier attempt, another source), so what it
    // holds now counts.
    UpdateResult<Ok> resume_offset() {
        if (partial_size_ == 0) return Ok{};
        std::error_code ec;
        const platform::FileInfo info = folder_->entry_info(partial_name_, ec);
        if (ec || !info.regular) return Ok{};  // a link is not read: it is refused when opened
        const std::uint64_t size = info.size;
        if (size > entry_.size || size == 0) return Ok{};
        auto prefix = hash_file(partial_, size, stop_);
        if (!prefix.ok()) {
            if (stop_.stop_requested()) return UpdateError(UpdateError::Paused{});
            return io_error(partial_, prefix.error());
        }
        offset_ = size;
        sha_ = std::move(*prefix);
        return Ok{};
    }

    UpdateResult<Ok> receive() {
        std::unique_ptr<HashingWriter> writer;
        const HttpHandlers handlers{
            .on_head =
                [&](const HttpResponseHead& head) {
                    auto opened = open(head);
                    if (!opened.ok()) return HttpVerdict::refuse(std::move(opened.error()));
                    writer = std::move(*opened);
                    count(offset_);
                    job_.tracker.report();
                    return HttpVerdict::go_on();
                },
            .on_body =
                [&](std::span<const char> block) {
                    if (offset_ + block.size() > entry_.size) {  // more than the file holds
                        writer.reset();
                        std::error_code ignored;
                        folder_->remove_file(partial_name_, ignored);
                        return HttpVerdict::refuse(UpdateError::SizeMismatch{
                            entry_.path, entry_.size, offset_ + block.size()});
                    }
                    if (!writer->write(block))
                        return HttpVerdict::refuse(io_error(partial_, writer->error()));
                    offset_ += block.size();
                    count(block.size());
                    job_.tracker.add_transferred(block.size());
                    job_.tracker.report();
                    return HttpVerdict::go_on();
                },
        };
        // The request sent ahead asked for the whole file.
        if (offset_ > 0) sent_.reset();
        auto response =
            sent_ ? job_.source.receive(*sent_, handlers, stop_)
                  : job_.source.get(entry_.path, {offset_, std::nullopt}, handlers, stop_);
        if (response.ok() && !response->cut_short() && job_.on_received) job_.on_received();
        // Whatever arrived stays in the partial file, whether or not the body ended.
        std::optional<Result<Sha256, std::error_code>> written;
        if (writer) written.emplace(writer->finish());

        if (!response.ok()) return to_update_error(response.error());
        if (response->cut_short()) {
            return UpdateError(UpdateError::Http{
                "connection closed after " + std::to_string(response->body_bytes) + " of " +
                std::to_string(*response->head.content_length) + " bytes"});
        }
        if (!written) return UpdateError(UpdateError::Http{"response without a head"});
        if (!written->ok()) return io_error(partial_, written->error());
        sha_ = std::move(written->value());
        return Ok{};
    }

    // Judges the response and opens the partial file to append or start afresh.
    UpdateResult<std::unique_ptr<HashingWriter>> open(const HttpResponseHead& head) {
        auto mode = platform::OutputFile::Mode::Append;
        const std::string* range = head.header("Content-Range");
        const auto parsed = range ? parse_content_range(*range) : std::nullopt;
        if (head.status == 206 && offset_ > 0 && parsed && parsed->first == offset_) {
            // a continuation of the partial file
        } else if (head.status >= 200 && head.status <= 299 && head.status != 206) {
            if (offset_ > 0 && job_.range_or_fail)
                return UpdateError(
                    UpdateError::HttpStatus{job_.source.address(entry_.path), head.status});
            if (offset_ > 0) {  // a fresh state otherwise
                offset_ = 0;
                sha_ = Sha256();
            }
            mode = platform::OutputFile::Mode::Truncate;
        } else {
            return UpdateError(
                UpdateError::HttpStatus{job_.source.address(entry_.path), head.status});
        }
        std::error_code ec;
        auto file = std::make_unique<platform::OutputFile>(*folder_, partial_name_, mode, ec);
        if (ec) return io_error(partial_, ec);
        return std::make_unique<HashingWriter>(std::move(file), std::move(sha_),
                                               entry_.size - offset_);
    }

    // Size and hash checks, then the partial file becomes the target.
    UpdateResult<FileRecord> complete() {
        if (offset_ != entry_.size)
            return UpdateError(UpdateError::SizeMismatch{entry_.path, entry_.size, offset_});
        std::string digest = sha_.finish_hex();
        if (digest != entry_.hash) {
            std::error_code ignored;
            folder_->remove_file(partial_name_, ignored);
            return UpdateError(UpdateError::HashMismatch{entry_.path});
        }
        // The data and the new name reach the disk before the state that
        // records them is saved (save_state).
        std::error_code ec;
        folder_->rename(partial_name_, name_, ec, stop_);
        if (ec && stop_.stop_requested()) return UpdateError(UpdateError::Paused{});
        if (ec) return io_error(target_, ec);
        auto metadata = read_file_metadata(*folder_, name_text_);
        if (!metadata.ok()) return io_error(target_, metadata.error());
        return file_record_from(std::move(digest), *metadata);
    }

    const DownloadJob& job_;
    TargetFolders& folders_;
    const ManifestFile& entry_;
    const fs::path& target_;
    const fs::path partial_;
    const fs::path name_;          // the target's name in its folder
    const fs::path partial_name_;  // the partial file's name in that folder
    const std::string name_text_;  // the target's name as UTF-8
    const std::stop_token stop_;
    ProgressScope& progress_;
    std::unique_ptr<HttpCall> sent_;                   // see DownloadJob::sent
    const std::optional<std::uint64_t> partial_size_;  // see DownloadJob::partial_size
    const platform::Folder* folder_ = nullptr;         // the target's folder, once opened
    std::uint64_t offset_ = 0;
    Sha256 sha_;
};

}  // namespace

fs::path partial_path(const fs::path& target) {
    fs::path partial = target;
    partial += kPartSuffix;
    return partial;
}

void drop_partial(const fs::path& game_dir, const ManifestFile& entry) {
    std::error_code ec;
    const platform::Folder root(game_dir, ec);
    if (ec) return;
    const fs::path local = game_file_path({}, entry.path);
    const fs::path name = partial_path(local).filename();
    if (!local.has_parent_path()) {
        root.remove_file(name, ec);
        return;
    }
    const platform::Folder parent = root.subfolder(local.parent_path(), false, ec);
    if (!ec) parent.remove_file(name, ec);
}

UpdateResult<const platform::Folder*> TargetFolders::folder_of(std::string_view manifest_path) {
    std::error_code ec;
    if (!root_) {
        platform::Folder root(game_dir_, ec);
        if (ec) return io_error(game_dir_, ec);
        root_.emplace(std::move(root));
    }
    const std::size_t slash = manifest_path.rfind('/');
    if (slash == std::string_view::npos) return &*root_;
    const std::string_view parent = manifest_path.substr(0, slash);
    if (last_ && parent == last_parent_) return &*last_;
    last_.reset();
    platform::Folder folder = root_->subfolder(game_file_path({}, parent), true, ec);
    if (ec) return io_error(game_file_path(game_dir_, parent), ec);
    last_.emplace(std::move(folder));
    last_parent_ = parent;
    return &*last_;
}

UpdateResult<FileRecord> download_file(DownloadJob job, std::stop_token stop,
                                       const RetryWait& wait) {
    const fs::path target = game_file_path(job.game_dir, job.entry.path);
    TargetFolders own(job.game_dir);
    TargetFolders& folders = job.folders ? *job.folders : own;
    return with_retries(
        [&](int attempt) {
            if (attempt > 1 && job.on_retry) job.on_retry();
            // The request sent ahead and the check's partial size go to the
            // first attempt alone: a later one finds what the last one wrote.
            ProgressScope progress(job.tracker);
            Attempt current(job, folders, target, progress, std::move(job.sent),
                            std::exchange(job.partial_size, std::nullopt), stop);
            auto result = current.run();
            // A failed attempt's bytes no longer count; a paused one's stay in the .part file.
            if (result.ok() || result.error().kind() == UpdateError::Kind::Paused) progress.keep();
            return result;
        },
        stop, wait,
        [&](const UpdateError& error) { return is_transient(error) && !is_too_slow(error); });
}

}  // namespace dunmarr
