#include "core/files/hash.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "platform/ordered_slots.h"
#include "platform/shared_read_file.h"
#include "platform/work_queue.h"

namespace dunmarr {

namespace {

// Reads past this much of a file are made on a thread of their own, ahead of
// the hash: the kernel's copy of the next read then overlaps the hashing of
// the last one instead of taking turns with it. A smaller file is read on the
// caller's thread alone, where a thread would cost more than it saves.
constexpr std::uint64_t kReadAheadAfter = std::uint64_t{4} << 20;
// Reads made ahead: one being hashed while the next is read. Ahead of the
// hash, on another processor, reads larger than the caller's own pay: the
// bytes come from that processor's cache either way, and fewer reads mean
// fewer calls and wake-ups (1 GiB cached: 2 x 512 KiB took 0.51 s, 4 x 128
// KiB 0.59 s, the caller's 128 KiB reads alone 0.58 s).
constexpr std::size_t kReadsAhead = 2;
constexpr std::size_t kReadAheadSize = std::size_t{512} << 10;

// A file's bytes up to a limit: kHashReadSize at a time on the caller's
// thread first and, once the file turns out longer than kReadAheadAfter,
// kReadAheadSize at a time on a reader thread of its own.
class FileReads {
  public:
    FileReads(platform::SharedReadFile& file, std::uint64_t limit) : file_(file), left_(limit) {}
    ~FileReads() {
        if (!ahead_) return;
        ahead_->slots.stop();
        ahead_->reader.wait_idle();
    }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    // The next bytes, valid until the next call; empty at the end of the
    // file or of the limit, and on a read error (ec set).
    std::span<const char> next(std::error_code& ec) {
        ec.clear();
        if (left_ == 0) return {};
        if (!ahead_ && read_ >= kReadAheadAfter) start_reading_ahead();
        std::span<const char> got = ahead_ ? next_ahead(ec) : next_here(ec);
        left_ -= got.size();
        read_ += got.size();
        return got;
    }

  private:
    struct Read {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::error_code ec;
    };
    struct Ahead {
        platform::OrderedSlots<Read> slots{kReadsAhead};
        std::uint64_t next = 0;  // the next slot to hash
        platform::WorkQueue reader{1};
    };

    std::span<const char> next_here(std::error_code& ec) {
        if (!here_) here_ = std::make_unique_for_overwrite<char[]>(kHashReadSize);
        const std::size_t got = file_.read(here_.get(), want(kHashReadSize), ec);
        return {here_.get(), got};
    }

    std::span<const char> next_ahead(std::error_code& ec) {
        Read* read = ahead_->slots.wait(ahead_->next++);
        if (!read) {  // the reader ended without this read: stopped
            ec = std::make_error_code(std::errc::operation_canceled);
            return {};
        }
        ec = read->ec;
        return {read->data.get(), read->size};
    }

    std::size_t want(std::size_t most) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(left_, most));
    }

    // Starts the reader thread, or goes on reading here when none can be had.
    void start_reading_ahead() {
        try {
            auto ahead = std::make_unique<Ahead>();
            for (std::size_t i = 0; i < kReadsAhead; ++i)
                ahead->slots[i].data = std::make_unique_for_overwrite<char[]>(kReadAheadSize);
            Ahead& slots = *ahead;
            if (!ahead->reader.post([this, &slots, left = left_](std::stop_token) {
                    read_ahead(slots.slots, left);
                }))
                return;
            ahead_ = std::move(ahead);
        } catch (const std::bad_alloc&) {
        }
    }

    // The reader thread: fills the slots in order until the limit, the end
    // of the file (an empty read), an error or a stop.
    void read_ahead(platform::OrderedSlots<Read>& slots, std::uint64_t left) {
        while (left > 0) {
            const auto n = slots.claim();
            if (!n) return;
            Read& read = slots[*n];
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadAheadSize));
            read.size = file_.read(read.data.get(), want, read.ec);
            slots.publish(*n);
            if (read.size == 0) return;
            left -= read.size;
        }
    }

    platform::SharedReadFile& file_;
    std::uint64_t left_;      // bytes of the limit not yet handed out
    std::uint64_t read_ = 0;  // bytes handed out
    std::unique_ptr<char[]> here_;
    std::unique_ptr<Ahead> ahead_;  // once reading ahead
};

}  // namespace

Result<Sha256, std::error_code> hash_file(const std::filesystem::path& path, std::uint64_t limit,
                                          std::stop_token stop) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return ec;

    Sha256 state;
    FileReads reads(file, limit);
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        const auto got = reads.next(ec);
        if (ec) return ec;
        if (got.empty()) break;
        state.update(got.data(), got.size());
    }
    return state;
}

Result<Sha256, std::error_code> hash_file_blocks(const std::filesystem::path& path,
                                                 std::uint64_t block_size, std::string& map,
                                                 std::stop_token stop) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return ec;
    Sha256 whole, block;
    std::uint64_t in_block = 0;  // bytes of the current block hashed so far
    const auto end_block = [&] {
        const Sha256::Digest digest = block.finish();
        map.append(reinterpret_cast<const char*>(digest.data()), digest.size());
        in_block = 0;
    };
    FileReads reads(file, kWholeFile);
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        auto got = reads.next(ec);
        if (ec) return ec;
        if (got.empty()) break;
        whole.update(got.data(), got.size());
        // A read may cross the end of a block.
        while (!got.empty()) {
            const auto part = static_cast<std::size_t>(
                std::min<std::uint64_t>(block_size - in_block, got.size()));
            block.update(got.data(), part);
            in_block += part;
            got = got.subspan(part);
            if (in_block == block_size) end_block();
        }
    }
    if (in_block > 0) end_block();
    return whole;
}

}  // namespace dunmarr
