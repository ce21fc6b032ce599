/*
 * Passes copied blocks from the caller to one worker thread, which writes each to the file and
 * then adds it to the hash. The mutex guards the queue, its byte count and the spare buffers; one
 * condition variable signals both new work and free room. finish() ends the worker before closing
 * the file.
 */
#include "core/hashing_writer.h"

namespace dunmarr {

namespace {
constexpr std::size_t kMaxQueuedBytes = 8u << 20;
constexpr std::size_t kMaxSpareBlocks = 16;
}  // namespace

HashingWriter::HashingWriter(std::unique_ptr<platform::OutputFile> file, Sha256 state)
    : file_(std::move(file)), state_(std::move(state)), worker_([this] { run(); }) {}

HashingWriter::~HashingWriter() {
    (void)finish();
}

bool HashingWriter::write(std::span<const char> block) {
    std::unique_lock lock(mutex_);
    // The limit is tested before the block is added, so one block can overshoot it: with 7 MiB
    // queued, a 2 MiB block still goes in.
    changed_.wait(lock, [&] { return error_ || queued_bytes_ < kMaxQueuedBytes; });
    if (error_) return false;
    std::vector<char> copy;
    if (!spare_.empty()) {
        copy = std::move(spare_.back());
        spare_.pop_back();
    }
    copy.assign(block.begin(), block.end());
    queued_bytes_ += copy.size();
    queue_.push_back(std::move(copy));
    changed_.notify_all();
    return true;
}

std::error_code HashingWriter::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

Result<Sha256, std::error_code> HashingWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    // Once the worker is joined, error_, file_ and state_ are used without the lock.
    if (worker_.joinable()) worker_.join();
    if (!finished_) {
        finished_ = true;
        std::error_code ec;
        file_->close(ec);
        if (ec && !error_) error_ = ec;
    }
    if (error_) return error_;
    return std::move(state_);
}

void HashingWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;  // closing, and everything is written
        std::vector<char> block = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        std::error_code ec;
        if (!error_) {  // only this thread sets error_ while it runs
            file_->write(block.data(), block.size(), ec);
            if (!ec) state_.update(block.data(), block.size());
        }

        lock.lock();
        if (ec) error_ = ec;
        // Subtracted only after the write, so the block in hand still counts towards the limit.
        queued_bytes_ -= block.size();
        if (spare_.size() < kMaxSpareBlocks) spare_.push_back(std::move(block));
        changed_.notify_all();
    }
}

}  // namespace dunmarr
