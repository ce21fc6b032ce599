#include "core/download/chunk_update.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/download/file_sink.h"
#include "core/download/file_verifier.h"
#include "core/files/file_metadata.h"
#include "core/files/hash.h"
#include "core/http/fetch.h"
#include "platform/folder.h"
#include "platform/output_file.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

namespace fs = std::filesystem;

std::size_t ChunkIndex::DigestHash::operator()(const Sha256::Digest& d) const noexcept {
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);  // a SHA-256 is spread evenly already
    return h;
}

std::size_t ChunkIndex::add_file(const fs::path& path) {
    files_.push_back(path);
    return files_.size() - 1;
}

bool ChunkIndex::add_chunk(std::size_t file, std::uint64_t offset, const Chunk& chunk) {
    return places_.try_emplace(chunk.digest, ChunkPlace{file, offset, chunk.size}).second;
}

const ChunkPlace* ChunkIndex::find(const Sha256::Digest& digest) const {
    const auto it = places_.find(digest);
    return it == places_.end() ? nullptr : &it->second;
}

std::optional<ChunkPlace> ChunkSeeds::find(const Sha256::Digest& digest, ChunkSizes sizes,
                                           std::stop_token stop) {
    std::lock_guard lock(mutex_);
    if (!cut_with_) {
        for (const fs::path& path : files_) {
            if (stop.stop_requested()) return std::nullopt;  // cut again by a later run
            if (open_.size() == kMostOpen) break;
            const auto metadata = read_file_metadata(path);
            if (!metadata || !metadata->regular || metadata->size <= kChunkMapAfter) continue;
            std::error_code ec;
            auto file = std::make_unique<platform::SharedReadFile>(path, ec);
            if (ec) continue;
            const std::size_t number = index_.add_file(path);
            (void)cut_file(
                *file, sizes,
                [&](std::uint64_t offset, const Chunk& chunk) {
                    if (chunks_ < kMostChunks && index_.add_chunk(number, offset, chunk)) ++chunks_;
                },
                nullptr, stop);
            open_.push_back(std::move(file));
            if (chunks_ >= kMostChunks) break;
        }
        if (stop.stop_requested()) return std::nullopt;
        cut_with_ = sizes;
    }
    if (!(*cut_with_ == sizes)) return std::nullopt;  // maps of another rule find nothing here
    const ChunkPlace* place = index_.find(digest);
    return place ? std::optional<ChunkPlace>(*place) : std::nullopt;
}

std::size_t ChunkSeeds::read_at(std::size_t file, std::uint64_t offset, char* buffer,
                                std::size_t size, std::error_code& ec) const {
    return open_[file]->read_at(offset, buffer, size, ec);
}

namespace {

// One chunk update of one file; the chunks are numbered from 0.
class ChunkUpdate {
  public:
    ChunkUpdate(const ChunkJob& job, std::stop_token stop, const RetryWait& wait)
        : job_(job),
          entry_(job.entry),
          path_(game_file_path(job.game_dir, entry_.path)),
          stop_(stop),
          wait_(wait),
          progress_(job.tracker) {}

    RepairResult run() {
        auto fetched = fetch_map();
        if (!fetched) return std::move(fetched).error();
        if (auto* fallback = std::get_if<RepairFallback>(&*fetched)) return std::move(*fallback);
        map_ = std::get<ChunkMap>(std::move(*fetched));
        offsets_.reserve(map_.chunks.size() + 1);
        offsets_.push_back(0);
        for (const Chunk& chunk : map_.chunks) offsets_.push_back(offsets_.back() + chunk.size);

        TargetFolders own(job_.game_dir);
        auto folder = (job_.folders ? *job_.folders : own).folder_of(entry_.path);
        if (!folder) return std::move(folder).error();
        target_.emplace(entry_, **folder, job_.game_dir);

        auto kept = partial_prefix();
        if (!kept) return std::move(kept).error();
        if (auto found = find_local(); !found) return std::move(found).error();
        if (!in_place() || !open_in_place())
            if (auto opened = open_partial(std::move(*kept)); !opened)
                return std::move(opened).error();
        RepairResult result = write_chunks();
        if (std::holds_alternative<FileRecord>(result))
            progress_.keep();
        else
            progress_.roll_back();
        return result;
    }

  private:
    // Where a chunk lies in the folder: in the file's old content, or in a
    // seed (its number among the run's seeds).
    struct Local {
        const fs::path* file;  // null: in a seed
        std::uint64_t offset;
        std::size_t seed = 0;
    };

    UpdateError io(const fs::path& path, std::error_code ec) const {
        return UpdateError::Io{path, ec};
    }

    using Map = std::variant<ChunkMap, RepairFallback>;
    UpdateResult<Map> fetch_map() {
        // No map of this file is larger: a chunk but the last is at least kMinChunkSize.
        const std::uint64_t most = std::min<std::uint64_t>(
            kMaxChunkMapSize,
            kChunkMapHeaderSize + (entry_.size / kMinChunkSize + 1) * kChunkRecordSize);
        auto bytes = fetch_bytes(job_.client, job_.map_url, stop_, wait_, most, job_.busy);
        if (!bytes) {
            if (bytes.error().kind() == UpdateError::Kind::Paused) return std::move(bytes).error();
            return Map{RepairFallback{"chunk map: " + bytes.error().display_text()}};
        }
        Sha256 hash;
        hash.update(bytes->data(), bytes->size());
        if (hash.finish_hex() != entry_.chunk_map)
            return Map{RepairFallback{"chunk map: does not match its SHA-256 in the manifest"}};
        auto map = parse_chunk_map(*bytes, entry_.size);
        if (!map) return Map{RepairFallback{"chunk map: " + map.error()}};
        return Map{std::move(*map)};
    }

    // What an interrupted update wrote to the partial file that is kept: its
    // whole chunks, as far as each is the chunk of the map (a partial file of
    // another release's update is kept as far as it is this one's). next_ is
    // the first chunk after them.
    UpdateResult<SinkContent> partial_prefix() {
        std::error_code ec;
        const platform::FileInfo info = target_->folder.entry_info(target_->partial_name, ec);
        SinkContent kept;
        if (ec || !info.regular || info.size > entry_.size || info.size == 0) return kept;
        partial_size_ = info.size;
        platform::SharedReadFile file(target_->partial, ec);
        if (ec) return kept;
        buffer_ = std::make_unique_for_overwrite<char[]>(map_.sizes.max_size);
        for (std::size_t i = 0; i < map_.chunks.size() && offsets_[i + 1] <= info.size; ++i) {
            if (stop_.stop_requested()) return UpdateError(UpdateError::Paused{});
            const std::uint32_t length = map_.chunks[i].size;
            if (!read_whole(length, [&](std::uint64_t, char* into, std::size_t n) {
                    return file.read(into, n, ec);
                }, ec))
                return io(target_->partial, ec ? ec : std::make_error_code(std::errc::io_error));
            if (!matches(i, buffer_.get())) break;
            kept.hash.update(buffer_.get(), length);
            kept.size += length;
            next_ = i + 1;
        }
        return kept;
    }

    // Whether every chunk the folder holds lies in the file itself where the
    // new content has it, with no partial file to go on with and at least
    // one chunk to keep: then the file is mended in place.
    bool in_place() const {
        if (next_ > 0 || partial_size_ > 0) return false;
        bool any = false;
        for (std::size_t i = 0; i < map_.chunks.size(); ++i) {
            if (!local_[i]) continue;
            if (!at_home_[i]) return false;
            any = true;
        }
        return any && can_change_in_place(job_.game_dir, entry_);
    }

    bool open_in_place() {
        auto sink = InPlaceSink::open(*target_);
        if (!sink) return false;
        in_place_ = sink->get();
        sink_ = std::move(*sink);
        return true;
    }

    // The partial file, continued after `kept` (cut to it) or started afresh.
    UpdateResult<Ok> open_partial(SinkContent kept) {
        if (kept.size > 0 && kept.size < partial_size_) {
            std::error_code ec;
            platform::OutputFile cut(target_->folder, target_->partial_name,
                                     platform::OutputFile::Mode::Update, ec);
            if (!ec) cut.resize(kept.size, ec);
            if (ec) return io(target_->partial, ec);
        }
        progress_.add_done(kept.size);
        auto sink = PartialFileSink::open(*target_, std::move(kept));
        if (!sink) return std::move(sink).error();
        sink_ = std::move(*sink);
        return Ok{};
    }

    // Which of the chunks still to write the folder holds: the file's own
    // old content first and, where that holds less than half of what is
    // still to write (the file is new here, renamed or split from others),
    // the run's seeds. What they hold comes off the tracker's total.
    UpdateResult<Ok> find_local() {
        const std::size_t n = map_.chunks.size();
        local_.assign(n, std::nullopt);
        at_home_.assign(n, false);
        // The chunks still to write by their hash, for the cut to look up.
        std::vector<std::uint32_t> by_digest;
        by_digest.reserve(n - next_);
        for (std::size_t i = next_; i < n; ++i) by_digest.push_back(static_cast<std::uint32_t>(i));
        const auto digest_of = [&](std::uint32_t i) -> const Sha256::Digest& {
            return map_.chunks[i].digest;
        };
        std::sort(by_digest.begin(), by_digest.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return digest_of(a) < digest_of(b); });
        std::error_code ec;
        const platform::FileInfo info = target_->folder.entry_info(target_->name, ec);
        if (!ec && info.regular)
            (void)cut_file(
                target_->path, map_.sizes,
                [&](std::uint64_t offset, const Chunk& chunk) {
                    auto at = std::lower_bound(
                        by_digest.begin(), by_digest.end(), chunk.digest,
                        [&](std::uint32_t i, const Sha256::Digest& d) { return digest_of(i) < d; });
                    for (; at != by_digest.end() && digest_of(*at) == chunk.digest; ++at) {
                        if (offsets_[*at] == offset) {
                            local_[*at] = Local{&target_->path, offset};
                            at_home_[*at] = true;
                        } else if (!local_[*at]) {
                            local_[*at] = Local{&target_->path, offset};
                        }
                    }
                },
                nullptr, stop_);
        if (stop_.stop_requested()) return UpdateError(UpdateError::Paused{});
        std::uint64_t kept = 0;
        for (std::size_t i = next_; i < n; ++i)
            if (local_[i]) kept += map_.chunks[i].size;
        if (job_.seeds && 2 * kept < entry_.size - offsets_[next_]) {
            for (std::size_t i = next_; i < n; ++i) {
                if (local_[i]) continue;
                const Chunk& chunk = map_.chunks[i];
                if (auto seed = job_.seeds->find(chunk.digest, map_.sizes, stop_)) {
                    local_[i] = Local{nullptr, seed->offset, seed->file};
                    kept += chunk.size;
                }
                if (stop_.stop_requested()) return UpdateError(UpdateError::Paused{});
            }
        }
        progress_.reduce_total(kept);
        job_.tracker.report(true);
        return Ok{};
    }

    // The chunks in order: one found locally is copied, a run of the others
    // fetched.
    RepairResult write_chunks() {
        const std::size_t n = map_.chunks.size();
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(map_.sizes.max_size);
        while (next_ < n) {
            if (stop_.stop_requested()) return UpdateError(UpdateError::Paused{});
            if (local_[next_] && in_place_) {
                if (auto kept = in_place_->keep(map_.chunks[next_].size); !kept)
                    return io(target_->path, kept.error());
                ++next_;
                continue;
            }
            if (local_[next_]) {
                auto copied = copy_local(next_);
                if (!copied) return std::move(copied).error();
                if (*copied) {
                    ++next_;
                    continue;
                }
                // Changed since it was cut: fetched with the chunks after it.
                progress_.restore_total(map_.chunks[next_].size);
                local_[next_].reset();
            }
            std::size_t end = next_ + 1;
            while (end < n && !local_[end]) ++end;
            auto fetched = fetch_run(end);
            if (!fetched) return std::move(fetched).error();
            if (*fetched) return std::move(**fetched);
        }
        return finish();
    }

    // Chunk i from its local place, hashed again before it is written: false
    // when the bytes there are no longer that chunk.
    UpdateResult<bool> copy_local(std::size_t i) {
        const Chunk& chunk = map_.chunks[i];
        const Local& local = *local_[i];
        std::error_code ec;
        if (!local.file) {
            if (!read_whole(chunk.size, [&](std::uint64_t at, char* into, std::size_t n) {
                    return job_.seeds->read_at(local.seed, local.offset + at, into, n, ec);
                }, ec))
                return false;
        } else {
            if (!own_reader_) {
                own_reader_ = std::make_unique<platform::SharedReadFile>(*local.file, ec);
                if (ec) {
                    own_reader_.reset();
                    return false;
                }
            }
            if (!read_whole(chunk.size, [&](std::uint64_t at, char* into, std::size_t n) {
                    return own_reader_->read_at(local.offset + at, into, n, ec);
                }, ec))
                return false;
        }
        if (!matches(i, buffer_.get())) return false;
        auto written = sink_->write({buffer_.get(), chunk.size});
        if (!written) return io(sink_->path(), written.error());
        return true;
    }

    // Fills buffer_ with `size` bytes through read(at, into, n); false at an
    // error or an early end.
    template <class Read>
    bool read_whole(std::size_t size, Read&& read, std::error_code& ec) {
        for (std::size_t got = 0; got < size;) {
            const std::size_t n = read(got, buffer_.get() + got, size - got);
            if (ec || n == 0) return false;
            got += n;
        }
        return true;
    }

    bool matches(std::size_t i, const char* data) const {
        Sha256 hash;
        hash.update(data, map_.chunks[i].size);
        return hash.finish() == map_.chunks[i].digest;
    }

    // Fetches chunks next_ .. end-1 with one range request, retried from the
    // first chunk not yet written. nullopt when they are all written.
    UpdateResult<std::optional<RepairFallback>> fetch_run(std::size_t end) {
        return with_retries(
            [&](int) -> UpdateResult<std::optional<RepairFallback>> { return fetch_once(end); },
            stop_, wait_,
            [](const UpdateError& error) { return is_transient(error) && !is_too_slow(error); },
            job_.busy);
    }

    UpdateResult<std::optional<RepairFallback>> fetch_once(std::size_t end) {
        if (next_ >= end) return std::optional<RepairFallback>{};
        const std::uint64_t first = offsets_[next_];
        const std::uint64_t last = offsets_[end] - 1;
        std::optional<RepairFallback> fallback;
        const auto fall_back = [&](std::string reason) {
            fallback = RepairFallback{reason, true};
            return HttpVerdict::refuse(UpdateError::Http{std::move(reason)});
        };
        std::size_t filled = 0;  // bytes of chunk next_ in buffer_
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
                        if (next_ >= end)
                            return fall_back("the server sent more than the range asked for");
                        const std::size_t length = map_.chunks[next_].size;
                        const std::size_t take = std::min(length - filled, data.size());
                        std::memcpy(buffer_.get() + filled, data.data(), take);
                        filled += take;
                        data = data.subspan(take);
                        if (filled < length) break;
                        if (!matches(next_, buffer_.get()))
                            return HttpVerdict::refuse(UpdateError::HashMismatch{entry_.path});
                        if (auto written = sink_->write({buffer_.get(), length}); !written)
                            return HttpVerdict::refuse(io(sink_->path(), written.error()));
                        progress_.add_done(length);
                        ++next_;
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

    // Every chunk is written: the file is settled as a download is.
    RepairResult finish() {
        own_reader_.reset();
        auto content = sink_->finish();
        if (!content) return io(sink_->path(), content.error());
        auto settled = settle_file(*sink_, std::move(*content), stop_);
        if (settled) return std::move(*settled);
        if (settled.error().kind() == UpdateError::Kind::HashMismatch)
            return RepairFallback{"the file made of its chunks does not match its SHA-256"};
        return std::move(settled).error();
    }

    const ChunkJob& job_;
    const ManifestFile& entry_;
    const fs::path path_;
    const std::stop_token stop_;
    const RetryWait& wait_;

    ChunkMap map_;
    std::vector<std::uint64_t> offsets_;  // of each chunk, and the file's size last
    std::optional<FileTarget> target_;
    std::uint64_t partial_size_ = 0;  // of the partial file found
    std::unique_ptr<FileSink> sink_;  // the new content, chunks 0 .. next_-1
    InPlaceSink* in_place_ = nullptr;  // sink_, when the file is mended in place
    std::size_t next_ = 0;                   // the first chunk not yet written
    // Of each chunk, whether the file's old content holds it at the offset
    // the new content has it.
    std::vector<bool> at_home_;
    std::vector<std::optional<Local>> local_;  // of each chunk not yet written
    std::unique_ptr<platform::SharedReadFile> own_reader_;  // of the file's old content
    std::unique_ptr<char[]> buffer_;  // one chunk
    ProgressScope progress_;          // the bytes fetched, and those found, off the total
};

}  // namespace

RepairResult update_file_by_chunks(const ChunkJob& job, std::stop_token stop,
                                   const RetryWait& wait) {
    return ChunkUpdate(job, stop, wait).run();
}

}  // namespace dunmarr
