#include "core/download/download.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/base/constants.h"
#include "core/download/file_sink.h"
#include "core/download/file_verifier.h"
#include "core/http/content_range.h"
#include "core/http/fetch.h"
#include "platform/folder.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

UpdateError io_error(const fs::path& path, std::error_code ec) {
    return UpdateError::Io{path, ec};
}

// One attempt of download_file; what it adds to bytes done is booked on `progress`.
class Attempt {
  public:
    Attempt(const DownloadJob& job, TargetFolders& folders, ProgressScope& progress,
            std::unique_ptr<HttpCall> sent, std::optional<std::uint64_t> partial_size,
            std::stop_token stop)
        : job_(job),
          folders_(folders),
          entry_(job.entry),
          verifier_(entry_),
          stop_(stop),
          progress_(progress),
          sent_(std::move(sent)),
          partial_size_(partial_size) {}

    UpdateResult<FileRecord> run() {
        // Every entry below the game folder is reached from its open handle
        // without following a link, so nothing is written outside it.
        auto folder = folders_.folder_of(entry_.path);
        if (!folder) return std::move(folder.error());
        target_.emplace(entry_, **folder, job_.game_dir);

        if (auto kept = resume_offset(); !kept.ok()) return kept.error();

        // An earlier call got everything, or there is nothing to fetch.
        if (kept_.size == entry_.size) {
            if (kept_.size > 0) {
                count(kept_.size);
                job_.tracker.report();
            }
            if (auto opened = open_sink(); !opened.ok()) return opened.error();
            return complete(sink_->finish());
        }
        auto received = receive();
        if (!received.ok()) return std::move(received.error());
        return settle_file(*sink_, std::move(*received), stop_);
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
        auto kept = PartialFileSink::kept(*target_, stop_);
        if (!kept.ok()) return kept.error();
        kept_ = std::move(*kept);
        offset_ = kept_.size;
        return Ok{};
    }

    UpdateResult<Ok> open_sink() {
        auto opened = PartialFileSink::open(*target_, std::exchange(kept_, {}));
        if (!opened.ok()) return std::move(opened.error());
        sink_ = std::move(*opened);
        return Ok{};
    }

    // What the finished sink holds, settled; a failure to finish it names the partial file.
    UpdateResult<FileRecord> complete(Result<SinkContent, std::error_code> content) {
        if (!content.ok()) return io_error(sink_->path(), content.error());
        return settle_file(*sink_, std::move(*content), stop_);
    }

    // The rest of the file into the partial file: what the sink holds once the body has ended.
    UpdateResult<SinkContent> receive() {
        const HttpHandlers handlers{
            .on_head =
                [&](const HttpResponseHead& head) {
                    auto opened = open(head);
                    if (!opened.ok()) return HttpVerdict::refuse(std::move(opened.error()));
                    count(offset_);
                    job_.tracker.report();
                    return HttpVerdict::go_on();
                },
            .on_body =
                [&](std::span<const char> block) {
                    if (auto fits = verifier_.admit(offset_, block.size()); !fits.ok()) {
                        sink_->discard();  // more than the file holds
                        sink_.reset();
                        return HttpVerdict::refuse(std::move(fits.error()));
                    }
                    if (auto written = sink_->write(block); !written.ok())
                        return HttpVerdict::refuse(io_error(sink_->path(), written.error()));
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
        std::optional<Result<SinkContent, std::error_code>> written;
        if (sink_) written.emplace(sink_->finish());

        if (!response.ok()) return to_update_error(response.error());
        if (response->cut_short()) {
            return UpdateError(UpdateError::Http{
                "connection closed after " + std::to_string(response->body_bytes) + " of " +
                std::to_string(*response->head.content_length) + " bytes"});
        }
        if (!written) return UpdateError(UpdateError::Http{"response without a head"});
        if (!written->ok()) return io_error(sink_->path(), written->error());
        return std::move(written->value());
    }

    // Judges the response and opens the partial file to continue or start afresh.
    UpdateResult<Ok> open(const HttpResponseHead& head) {
        const std::string* range = head.header("Content-Range");
        const auto parsed = range ? parse_content_range(*range) : std::nullopt;
        if (head.status == 206 && offset_ > 0 && parsed && parsed->first == offset_) {
            // a continuation of the partial file
        } else if (head.status >= 200 && head.status <= 299 && head.status != 206) {
            if (offset_ > 0 && job_.range_or_fail)
                return UpdateError(
                    status_error(job_.source.address(entry_.path), head));
            // a fresh start otherwise
            offset_ = 0;
            kept_ = {};
        } else {
            return status_error(job_.source.address(entry_.path), head);
        }
        return open_sink();
    }

    const DownloadJob& job_;
    TargetFolders& folders_;
    const ManifestFile& entry_;
    const FileVerifier verifier_;
    const std::stop_token stop_;
    ProgressScope& progress_;
    std::unique_ptr<HttpCall> sent_;                   // see DownloadJob::sent
    const std::optional<std::uint64_t> partial_size_;  // see DownloadJob::partial_size
    std::optional<FileTarget> target_;                 // once its folder is open
    SinkContent kept_;                                 // of an earlier partial file
    std::unique_ptr<PartialFileSink> sink_;            // once the answer is judged
    std::uint64_t offset_ = 0;                         // bytes of the content so far
};

}  // namespace

// The suffix follows the whole name, so "a.exe" and "a.dll" do not share a partial file.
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
    // Opened on first use. A failure leaves root_ empty, so the next call tries again.
    if (!root_) {
        platform::Folder root(game_dir_, ec);
        if (ec) return io_error(game_dir_, ec);
        root_.emplace(std::move(root));
    }
    const std::size_t slash = manifest_path.rfind('/');
    if (slash == std::string_view::npos) return &*root_;
    const std::string_view parent = manifest_path.substr(0, slash);
    if (last_ && parent == last_parent_) return &*last_;
    // Dropped before the new folder is opened, and last_parent_ changes only on success, so a
    // failure cannot pair a folder with the wrong path.
    last_.reset();
    platform::Folder folder = root_->subfolder(game_file_path({}, parent), true, ec);
    if (ec) return io_error(game_file_path(game_dir_, parent), ec);
    last_.emplace(std::move(folder));
    last_parent_ = parent;
    return &*last_;
}

UpdateResult<FileRecord> download_file(DownloadJob job, std::stop_token stop,
                                       const RetryWait& wait) {
    TargetFolders own(job.game_dir);
    TargetFolders& folders = job.folders ? *job.folders : own;
    return with_retries(
        [&](int attempt) {
            if (attempt > 1 && job.on_retry) job.on_retry();
            // The request sent ahead and the check's partial size go to the
            // first attempt alone: a later one finds what the last one wrote.
            ProgressScope progress(job.tracker);
            Attempt current(job, folders, progress, std::move(job.sent),
                            std::exchange(job.partial_size, std::nullopt), stop);
            auto result = current.run();
            // A failed attempt's bytes no longer count; a paused one's stay in the .part file.
            if (result.ok() || result.error().kind() == UpdateError::Kind::Paused) progress.keep();
            return result;
        },
        stop, wait,
        [&](const UpdateError& error) { return is_transient(error) && !is_too_slow(error); },
        job.busy);
}

}  // namespace dunmarr
