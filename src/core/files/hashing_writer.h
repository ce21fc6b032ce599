// Writes a stream of blocks to a file and feeds them to a SHA-256 state on
// two worker threads, one writing and one hashing the same copy of the data
// (gathered into 1 MiB chunks, queued in a platform::BlockQueue that both
// read), so that receiving, writing and hashing overlap. A file of less than
// one chunk is written and hashed by finish(), without any thread. At most a
// few MiB wait in the queue; write() blocks while it is full, so memory does
// not grow with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "core/base/result.h"
#include "core/files/sha256.h"
#include "platform/block_queue.h"
#include "platform/output_file.h"
#include "platform/work_queue.h"

namespace dunmarr {

class HashingWriter {
  public:
    // `expected` is how many bytes the caller means to write, when known: the
    // first chunk's buffer is no larger than that, so a small file costs no
    // chunk-sized allocation.
    HashingWriter(std::unique_ptr<platform::OutputFile> file, Sha256 state,
                  std::uint64_t expected = kChunkSize);
    // Writes out what is queued and closes the file (errors ignored).
    ~HashingWriter();
    HashingWriter(const HashingWriter&) = delete;
    HashingWriter& operator=(const HashingWriter&) = delete;

    // Queues a copy of the block. Returns false once a write has failed;
    // error() then tells why.
    bool write(std::span<const char> block);
    std::error_code error();

    // Waits until every queued block is written and hashed, syncs the file's
    // data to the disk where the system cannot sync a whole file system
    // (platform::file_system_sync_available), closes the file and returns the
    // hash state, or the first write, sync or close failure.
    Result<Sha256, std::error_code> finish();

    // Incoming blocks are gathered into chunks of this size: fewer, larger
    // writes and fewer thread hand-overs than one per network block. Not the
    // hash's read size (kHashReadSize): with chunks of 128 KiB the hand-overs
    // between the three threads cost more than the cache saves, and a 1 GiB
    // download took a quarter longer.
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  private:
    // The queue's two readers.
    static constexpr std::size_t kWriter = 0;
    static constexpr std::size_t kHasher = 1;

    bool hand_over();
    void work(std::size_t reader);

    std::unique_ptr<platform::OutputFile> file_;  // the writing thread's
    Sha256 state_;                                // the hashing thread's
    bool finished_ = false;
    std::vector<char> filling_;  // the caller's chunk being filled

    // At most seven chunks wait for the slower worker, which holds one more:
    // eight at most besides the one being filled. The queue's lock guards
    // the two below.
    platform::BlockQueue queue_{7 * kChunkSize, 10, 2};
    bool closing_ = false;
    std::error_code error_;
    bool started_ = false;           // the two workers were handed to workers_
    platform::WorkQueue workers_{2};  // last: its threads use everything above
};

}  // namespace dunmarr
