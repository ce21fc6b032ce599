#include "core/download/repair.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/build_settings.h"
#include "core/download/file_sink.h"
#include "core/download/file_verifier.h"
#include "core/files/hash.h"
#include "core/files/sha256.h"
#include "core/http/content_range.h"
#include "core/http/fetch.h"
#include "platform/folder.h"
#include "platform/ordered_slots.h"
#include "platform/work_queue.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDigestSize = 32;

// One repair of one file; the blocks are numbered from 0.
class Repair {
  public:
    Repair(const RepairJob& job, std::stop_token stop, const RetryWait& wait)
        : job_(job),
          entry_(job.entry),
          block_size_(entry_.block_size),
          blocks_(block_size_ ? entry_.size / block_size_ + (entry_.size % block_size_ != 0) : 0),
          read_size_(static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, kHashReadSize))),
          path_(game_file_path(job.game_dir, entry_.path)),
          stop_(stop),
          wait_(wait),
          progress_(job.tracker) {}

    RepairResult run() {
        if (block_size_ == 0) return RepairFallback{"block map: no block size"};
        // A map larger than any document the engine takes is not fetched.
        if (blocks_ > build::kMaxDocumentBytes / kDigestSize)
            return RepairFallback{"block map: larger than " +
                                  std::to_string(build::kMaxDocumentBytes) + " bytes"};
        auto map = fetch_map();
        if (!map) return std::move(map).error();
        if (std::holds_alternative<RepairFallback>(*map))
            return std::get<RepairFallback>(std::move(*map));
        map_ = std::get<std::string>(std::move(*map));

        TargetFolders own(job_.game_dir);
        auto folder = (job_.folders ? *job_.folders : own).folder_of(entry_.path);
        if (!folder) return std::move(folder).error();
        target_.emplace(entry_, **folder, job_.game_dir);
        // A file that cannot be changed in place (read-only, busy, a link put
        // there since) may still be replaced by a whole download.
        auto sink = InPlaceSink::open(*target_);
        if (!sink)
            return RepairFallback{"cannot be changed in place: " + io(sink.error()).display_text()};
        sink_ = std::move(*sink);
        buffer_ = std::make_unique_for_overwrite<char[]>(block_size_);
        std::error_code ec;
        local_size_ = sink_->size_on_disk(ec);
        if (ec) return io(ec);

        // A worker hashes the local blocks in order and gives their verdicts,
        // while this thread reads the kept ones into the whole file's hash and
        // fetches the missing ones: the two hashes of every byte run side by side.
        // The window spans the file, so that the worker never waits for this
        // thread (nor for itself, run here first when no thread is spared).
        verdicts_.emplace(blocks_, blocks_);
        RepairResult result = [&] {
            platform::WorkQueue checker(1);
            auto check = [this](std::stop_token stop) { check_blocks(stop); };
            if (!checker.post(check)) check(stop_);  // no thread to spare: every verdict first
            RepairResult mended = mend();
            checker.request_stop();
            checker.wait_idle();
            return mended;
        }();
        // A fallback or an error ends the repair: the total is the file's size
        // again, and the blocks it wrote no longer count as done (a whole
        // download counts them again).
        if (std::holds_alternative<FileRecord>(result))
            progress_.keep();
        else
            progress_.roll_back();
        return result;
    }

  private:
    // The worker: the verdict of every block in order, until the end, a stop
    // or a read failure. Once every verdict is in, the bytes kept come off the
    // tracker's total.
    void check_blocks(std::stop_token checker_stop) {
        auto buffer = std::make_unique_for_overwrite<char[]>(read_size_);
        std::uint64_t kept = 0;
        std::error_code failure;
        std::uint64_t i = 0;
        for (; i < blocks_; ++i) {
            if (checker_stop.stop_requested() || stop_.stop_requested()) break;
            const std::size_t length = block_length(i);
            bool missing = true;  // a block past the file's end is missing
            if (i * block_size_ + length <= local_size_) {
                Sha256 block;
                auto read = read_block(i, buffer.get(), [&](const char* data, std::size_t n) {
                    block.update(data, n);
                });
                if (!read) {
                    failure = read.error();
                    break;
                }
                missing = !matches(i, block.finish());
            }
            if (!missing) kept += length;
            verdicts_->push(missing);
        }
        if (i == blocks_) {
            progress_.reduce_total(kept);
        } else {
            checking_failure_ = failure;
            verdicts_->stop();  // no more verdicts: missing() waits no longer
        }
        job_.tracker.report(true);
    }

    // Whether block i is missing, once the worker has judged it; an error when
    // the worker stopped before it.
    UpdateResult<bool> missing(std::uint64_t i) {
        if (const bool* verdict = verdicts_->wait(i)) return *verdict;
        if (checking_failure_) return io(checking_failure_);
        return UpdateError(UpdateError::Paused{});
    }

    // The blocks in order: a kept one into the whole file's hash, a run of
    // missing ones fetched.
    RepairResult mend() {
        while (next_ < blocks_) {
            if (stop_.stop_requested()) return UpdateError(UpdateError::Paused{});
            auto is_missing = missing(next_);
            if (!is_missing) return std::move(is_missing).error();
            if (!*is_missing) {
                if (auto read = hash_kept(next_); !read) return std::move(read).error();
                ++next_;
                continue;
            }
            std::uint64_t end = next_ + 1;
            for (; end < blocks_; ++end) {
                auto next_missing = missing(end);
                if (!next_missing) return std::move(next_missing).error();
                if (!*next_missing) break;
            }
            auto fetched = fetch_run(end);
            if (!fetched) return std::move(fetched).error();
            if (*fetched) return std::move(**fetched);
        }
        return finish();
    }

    std::size_t block_length(std::uint64_t i) const {
        return static_cast<std::size_t>(std::min(block_size_, entry_.size - i * block_size_));
    }

    bool matches(std::uint64_t i, const Sha256::Digest& digest) const {
        return std::memcmp(digest.data(), map_.data() + i * kDigestSize, kDigestSize) == 0;
    }

    bool matches(std::uint64_t i, const char* data, std::size_t length) const {
        Sha256 block;
        block.update(data, length);
        return matches(i, block.finish());
    }

    // Reads block i of the local file in pieces of read_size_ bytes into
    // `buffer`, handing each to `take` while it is still in the cache.
    template <class Take>
    Result<Ok, std::error_code> read_block(std::uint64_t i, char* buffer, Take&& take) {
        const std::uint64_t start = i * block_size_;
        const std::size_t length = block_length(i);
        for (std::size_t at = 0; at < length;) {
            const std::size_t want = std::min(read_size_, length - at);
            std::error_code ec;
            if (sink_->read_at(start + at, buffer, want, ec) != want)
                return ec ? ec : std::make_error_code(std::errc::io_error);
            take(buffer, want);
            at += want;
        }
        return Ok{};
    }

    UpdateError io(std::error_code ec) const { return UpdateError::Io{path_, ec}; }

    // The map, or why the file is downloaded whole, or Paused.
    using Map = std::variant<std::string, RepairFallback>;
    UpdateResult<Map> fetch_map() {
        const std::uint64_t expected = blocks_ * kDigestSize;
        auto map = fetch_bytes(job_.client, job_.map_url, stop_, wait_, expected, job_.busy);
        if (!map) {
            if (map.error().kind() == UpdateError::Kind::Paused) return std::move(map).error();
            return Map{RepairFallback{"block map: " + map.error().display_text()}};
        }
        if (map->size() != expected)
            return Map{RepairFallback{"block map: " + std::to_string(map->size()) +
                                      " bytes, not the " + std::to_string(expected) +
                                      " that the file's size asks for"}};
        Sha256 hash;
        hash.update(map->data(), map->size());
        if (hash.finish_hex() != entry_.block_map)
            return Map{RepairFallback{"block map: does not match its SHA-256 in the manifest"}};
        return Map{std::move(*map)};
    }

    UpdateResult<Ok> hash_kept(std::uint64_t i) {
        auto kept = sink_->keep(block_length(i));
        if (!kept) return io(kept.error());
        return Ok{};
    }

    // Fetches blocks next_ .. end-1 with one range request, retried from the
    // first block not yet written. nullopt when they are all in place.
    UpdateResult<std::optional<RepairFallback>> fetch_run(std::uint64_t end) {
        // A source too slow beside the others is not asked again: another is.
        return with_retries(
            [&](int) -> UpdateResult<std::optional<RepairFallback>> { return fetch_once(end); },
            stop_, wait_,
            [](const UpdateError& error) { return is_transient(error) && !is_too_slow(error); },
            job_.busy);
    }

    UpdateResult<std::optional<RepairFallback>> fetch_once(std::uint64_t end) {
        // An earlier attempt may have brought every block before it failed.
        if (next_ >= end) return std::optional<RepairFallback>{};
        const std::uint64_t first = next_ * block_size_;
        const std::uint64_t last = (end - 1) * block_size_ + block_length(end - 1) - 1;
        // A fallback is not an error of the request: it is kept here, and the
        // refusal that ends the request says the same for the record.
        std::optional<RepairFallback> fallback;
        const auto fall_back = [&](std::string reason) {
            fallback = RepairFallback{reason, true};
            return HttpVerdict::refuse(UpdateError::Http{std::move(reason)});
        };
        std::size_t filled = 0;  // bytes of block next_ in buffer_
        const HttpHandlers handlers{
            .on_head =
                [&](const HttpResponseHead& head) {
                    return judge_range_head(head, first, last, job_.source.address(entry_.path),
                                            fall_back);
                },
            .on_body =
                [&](std::span<const char> data) {
                    job_.tracker.add_transferred(data.size());
                    while (!data.empty()) {
                        if (next_ >= end)  // more than was asked for
                            return fall_back("the server sent more than the range asked for");
                        const std::size_t length = block_length(next_);
                        const std::size_t take = std::min(length - filled, data.size());
                        std::memcpy(buffer_.get() + filled, data.data(), take);
                        filled += take;
                        data = data.subspan(take);
                        if (filled < length) break;
                        if (auto put = put_block(length); !put)
                            return HttpVerdict::refuse(std::move(put).error());
                        filled = 0;
                    }
                    job_.tracker.report();
                    return HttpVerdict::go_on();
                },
        };
        auto response = job_.source.get(entry_.path, {first, last}, handlers, stop_);
        if (fallback) return fallback;
        if (!response) return to_update_error(response.error());
        if (next_ < end)
            return UpdateError(UpdateError::Http{"range of " + entry_.path + " ended early"});
        return std::optional<RepairFallback>{};
    }

    // Block next_, whole in buffer_: checked against the map, written in place.
    UpdateResult<Ok> put_block(std::size_t length) {
        if (!matches(next_, buffer_.get(), length))
            return UpdateError(UpdateError::HashMismatch{entry_.path});
        auto written = sink_->write({buffer_.get(), length});
        if (!written) return io(written.error());
        progress_.add_done(length);
        ++next_;
        return Ok{};
    }

    // Every block is in place: the file, cut to its size, is settled as any other.
    RepairResult finish() {
        auto content = sink_->finish();
        if (!content) return io(content.error());
        auto settled = settle_file(*sink_, std::move(*content), stop_);
        if (settled) return std::move(*settled);
        if (settled.error().kind() == UpdateError::Kind::HashMismatch)
            return RepairFallback{"the repaired file does not match its SHA-256"};
        return std::move(settled).error();
    }

    const RepairJob& job_;
    const ManifestFile& entry_;
    const std::uint64_t block_size_;
    const std::uint64_t blocks_;
    const std::size_t read_size_;  // of each read of the local file
    const fs::path path_;          // the target's, for errors
    const std::stop_token stop_;
    const RetryWait& wait_;

    std::string map_;
    std::optional<FileTarget> target_;   // once its folder is open
    std::unique_ptr<InPlaceSink> sink_;  // the file's content, over blocks 0 .. next_-1
    std::unique_ptr<char[]> buffer_;     // one block
    std::uint64_t local_size_ = 0;

    // The worker's verdicts, whether each block is missing, in block order;
    // and why they stopped short, set before verdicts_ is stopped.
    std::optional<platform::OrderedSlots<bool>> verdicts_;
    std::error_code checking_failure_;
    std::uint64_t next_ = 0;    // the first block not yet in place and hashed
    // The bytes kept come off the total (by the worker, at its end), the
    // blocks written count as done (by this thread).
    ProgressScope progress_;
};

}  // namespace

HttpVerdict judge_range_head(const HttpResponseHead& head, std::uint64_t first,
                             std::uint64_t last, const std::string& address,
                             const std::function<HttpVerdict(std::string reason)>& fall_back) {
    const std::string* range = head.header("Content-Range");
    const auto parsed = range ? parse_content_range(*range) : std::nullopt;
    if (head.status == 206 && parsed && parsed->first == first && parsed->last == last)
        return HttpVerdict::go_on();
    if (head.status == 200 || head.status == 206 || head.status == 416 || head.status == 501)
        return fall_back("the server does not answer range requests (HTTP " +
                         std::to_string(head.status) + (range ? ", " + *range : "") + ")");
    return HttpVerdict::refuse(status_error(address, head));
}

bool can_repair(const fs::path& game_dir, const ManifestFile& entry) {
    return !entry.block_map.empty() && entry.size > 0 && can_change_in_place(game_dir, entry);
}

bool can_change_in_place(const fs::path& game_dir, const ManifestFile& entry) {
    const fs::path target = game_file_path(game_dir, entry.path);
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (ec || status.type() != fs::file_type::regular || fs::file_size(target, ec) == 0 || ec ||
        fs::hard_link_count(target, ec) != 1 || ec)
        return false;
    const auto partial = fs::symlink_status(partial_path(target), ec);
    return partial.type() == fs::file_type::not_found;
}

RepairResult repair_file(const RepairJob& job, std::stop_token stop, const RetryWait& wait) {
    return Repair(job, stop, wait).run();
}

}  // namespace dunmarr
