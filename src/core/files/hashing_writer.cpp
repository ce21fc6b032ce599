#include "core/files/hashing_writer.h"

#include <algorithm>

#include "platform/folder.h"

namespace dunmarr {

HashingWriter::HashingWriter(std::unique_ptr<platform::OutputFile> file, Sha256 state,
                             std::uint64_t expected)
    : file_(std::move(file)), state_(std::move(state)) {
    filling_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, kChunkSize)));
}

HashingWriter::~HashingWriter() {
    (void)finish();
}

bool HashingWriter::write(std::span<const char> block) {
    while (!block.empty()) {
        if (filling_.size() + block.size() > filling_.capacity()) filling_.reserve(kChunkSize);
        const std::size_t n = std::min(block.size(), kChunkSize - filling_.size());
        filling_.insert(filling_.end(), block.begin(),
                        block.begin() + static_cast<std::ptrdiff_t>(n));
        block = block.subspan(n);
        if (filling_.size() == kChunkSize && !hand_over()) return false;
    }
    const platform::BlockQueue::Hold hold(queue_);
    return !error_;
}

// Queues the chunk being filled and takes a spare one to fill next. The two
// workers start with the first chunk, so a file smaller than one chunk starts
// no thread.
bool HashingWriter::hand_over() {
    if (!started_) {
        started_ = true;
        if (!workers_.post([this](std::stop_token) { work(kWriter); }) ||
            !workers_.post([this](std::stop_token) { work(kHasher); })) {
            const platform::BlockQueue::Hold hold(queue_);
            error_ = std::make_error_code(std::errc::resource_unavailable_try_again);
            closing_ = true;
            queue_.wake();
            return false;
        }
    }
    platform::BlockQueue::Hold hold(queue_);
    hold.wait([&] { return error_ || hold.fits(filling_.size()); });
    if (error_ || closing_) return false;
    hold.push(std::move(filling_));
    filling_ = hold.spare();
    queue_.wake();
    return true;
}

std::error_code HashingWriter::error() {
    const platform::BlockQueue::Hold hold(queue_);
    return error_;
}

Result<Sha256, std::error_code> HashingWriter::finish() {
    if (!finished_) {
        finished_ = true;
        if (!started_ && !error_) {
            // Less than one chunk in all: written and hashed here.
            std::error_code ec;
            file_->write(filling_.data(), filling_.size(), ec);
            if (ec) error_ = ec;
            state_.update(filling_.data(), filling_.size());
        } else if (!filling_.empty()) {
            (void)hand_over();
        }
        {
            const platform::BlockQueue::Hold hold(queue_);
            closing_ = true;
            queue_.wake();
        }
        workers_.wait_idle();
        // What was written reaches the disk before a record can trust it: here
        // where the system cannot sync a whole file system, otherwise when
        // the state is saved; that sync then finds this file on its way
        // already, rather than every file of the run still to write.
        std::error_code ec;
        if (!error_ && !platform::file_system_sync_available())
            file_->sync(ec);
        else if (!error_)
            file_->start_writeback();
        if (ec) error_ = ec;
        file_->close(ec);
        if (ec && !error_) error_ = ec;
    }
    if (error_) return error_;
    return std::move(state_);
}

// The loop of one worker, the writer or the hasher, one chunk at a time.
void HashingWriter::work(std::size_t reader) {
    const bool writing = reader == kWriter;
    std::vector<std::span<const char>> taken;
    taken.reserve(1);
    platform::BlockQueue::Hold hold(queue_);
    for (;;) {
        hold.wait([&] { return closing_ || hold.unread(reader) != 0; });
        if (hold.unread(reader) == 0) return;  // closing, and nothing is left
        hold.take(reader, taken, 1);
        const std::span<const char> block = taken.front();
        const bool skip = writing && error_;  // after a failed write, only drain
        hold.unlock();

        std::error_code ec;
        if (!writing)
            state_.update(block.data(), block.size());
        else if (!skip)
            file_->write(block.data(), block.size(), ec);

        hold.lock();
        if (ec && !error_) error_ = ec;
        hold.release(reader);
        queue_.wake();
    }
}

}  // namespace dunmarr
