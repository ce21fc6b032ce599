#include "core/files/hashing_writer.h"

#include <algorithm>

#include "platform/folder.h"

namespace dunmarr {

namespace {
constexpr std::size_t kMaxQueuedBytes = 8 * HashingWriter::kChunkSize;
constexpr std::size_t kMaxSpareChunks = 10;
}  // namespace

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
    std::lock_guard lock(mutex_);
    return !error_;
}

// Queues the chunk being filled and takes a spare one to fill next. The two
// workers start with the first chunk, so a file smaller than one chunk starts
// no thread.
bool HashingWriter::hand_over() {
    if (!started_) {
        started_ = true;
        if (!workers_.post([this](std::stop_token) { work(written_, true); }) ||
            !workers_.post([this](std::stop_token) { work(hashed_, false); })) {
            std::lock_guard lock(mutex_);
            error_ = std::make_error_code(std::errc::resource_unavailable_try_again);
            closing_ = true;
            changed_.notify_all();
            return false;
        }
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return error_ || queued_bytes_ < kMaxQueuedBytes; });
    if (error_ || closing_) return false;
    queued_bytes_ += filling_.size();
    blocks_.push_back(std::move(filling_));
    filling_ = {};
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    filling_.clear();
    changed_.notify_all();
    return true;
}

std::error_code HashingWriter::error() {
    std::lock_guard lock(mutex_);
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
            std::lock_guard lock(mutex_);
            closing_ = true;
            changed_.notify_all();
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

// The loop of one worker: `done` counts the blocks it has finished.
void HashingWriter::work(std::uint64_t& done, bool writing) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || done < first_ + blocks_.size(); });
        if (done == first_ + blocks_.size()) return;  // closing, and nothing is left
        const std::vector<char>& block = blocks_[done - first_];
        const bool skip = writing && error_;  // after a failed write, only drain
        lock.unlock();

        std::error_code ec;
        if (!writing)
            state_.update(block.data(), block.size());
        else if (!skip)
            file_->write(block.data(), block.size(), ec);

        lock.lock();
        if (ec && !error_) error_ = ec;
        ++done;
        release_finished_blocks();
        changed_.notify_all();
    }
}

void HashingWriter::release_finished_blocks() {
    while (!blocks_.empty() && first_ < std::min(written_, hashed_)) {
        queued_bytes_ -= blocks_.front().size();
        if (spare_.size() < kMaxSpareChunks) spare_.push_back(std::move(blocks_.front()));
        blocks_.pop_front();
        ++first_;
    }
}

}  // namespace dunmarr
