#include "core/files/file_reads.h"

#include <algorithm>
#include <new>

namespace dunmarr {

namespace {

constexpr std::uint64_t kReadAheadAfter = std::uint64_t{4} << 20;
constexpr std::size_t kReadsAhead = 2;
constexpr std::size_t kReadAheadSize = std::size_t{512} << 10;

}  // namespace

FileReads::Ahead::Ahead() : slots(kReadsAhead) {
    for (std::size_t i = 0; i < kReadsAhead; ++i)
        slots[i].data = std::make_unique_for_overwrite<char[]>(kReadAheadSize);
}

FileReads::~FileReads() {
    if (!ahead_) return;
    ahead_->slots.stop();
    ahead_->reader.wait_idle();
}

std::span<const char> FileReads::next(std::error_code& ec) {
    ec.clear();
    if (left_ == 0) return {};
    if (!ahead_ && read_ >= kReadAheadAfter) start_reading_ahead();
    const std::span<const char> got = ahead_ ? next_ahead(ec) : next_here(ec);
    left_ -= got.size();
    read_ += got.size();
    return got;
}

std::span<const char> FileReads::next_here(std::error_code& ec) {
    if (!here_) here_ = std::make_unique_for_overwrite<char[]>(kHashReadSize);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kHashReadSize));
    return {here_.get(), file_.read(here_.get(), want, ec)};
}

std::span<const char> FileReads::next_ahead(std::error_code& ec) {
    Read* read = ahead_->slots.wait(ahead_->next++);
    if (!read) {  // the reader ended without this read: stopped
        ec = std::make_error_code(std::errc::operation_canceled);
        return {};
    }
    ec = read->ec;
    return {read->data.get(), read->size};
}

// Starts the reader thread, or goes on reading here when none can be had.
void FileReads::start_reading_ahead() {
    try {
        auto ahead = std::make_unique<Ahead>();
        auto& slots = ahead->slots;
        if (!ahead->reader.post(
                [this, &slots, left = left_](std::stop_token) { read_ahead(slots, left); }))
            return;
        ahead_ = std::move(ahead);
    } catch (const std::bad_alloc&) {
    }
}

// The reader thread: fills the slots in order until the limit, the end of
// the file (an empty read), an error or a stop.
void FileReads::read_ahead(platform::OrderedSlots<Read>& slots, std::uint64_t left) {
    while (left > 0) {
        const auto n = slots.claim();
        if (!n) return;
        Read& read = slots[*n];
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadAheadSize));
        read.size = file_.read(read.data.get(), want, read.ec);
        slots.publish(*n);
        if (read.size == 0) return;
        left -= read.size;
    }
}

}  // namespace dunmarr
