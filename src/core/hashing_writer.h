// Writes a stream of blocks to a file and feeds them to a SHA-256 state on a
// worker thread, so that receiving the next block overlaps writing and
// hashing the last one. At most a few MiB wait in the queue; write() blocks
// while it is full, so memory does not grow with the file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "core/result.h"
#include "core/sha256.h"
#include "platform.h"

namespace dunmarr {

class HashingWriter {
public:
    HashingWriter(std::unique_ptr<platform::OutputFile> file, Sha256 state);
    // Writes out what is still queued and closes the file (errors ignored).
    ~HashingWriter();
    HashingWriter(const HashingWriter&) = delete;
    HashingWriter& operator=(const HashingWriter&) = delete;

    // Queues a copy of the block. Returns false once a write has failed;
    // error() then tells why.
    bool write(std::span<const char> block);
    std::error_code error();

    // Waits until everything queued is written and hashed, closes the file and
    // returns the hash state, or the first write or close failure.
    Result<Sha256, std::error_code> finish();

private:
    void run();

    std::unique_ptr<platform::OutputFile> file_;
    Sha256 state_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queue_;
    std::vector<std::vector<char>> spare_;
    std::size_t queued_bytes_ = 0;
    bool closing_ = false;
    bool finished_ = false;
    std::error_code error_;
    std::jthread worker_;
};

}  // namespace dunmarr
