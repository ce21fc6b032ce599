// The metadata of the manifest's entries, queried ahead of the check phase.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/base/result.h"
#include "core/files/file_metadata.h"
#include "core/manifest/manifest.h"
#include "platform/work_queue.h"

namespace dunmarr {

// Queries in blocks of kBlock entries, at most kAhead blocks ahead of the
// block the check is at, on helper threads and on the check's own thread: it
// takes the next block itself when no helper has begun it, and fills later
// blocks while it waits for one that a helper is filling. A begun block is
// always finished, so the check never waits on a helper that has stopped.
class MetadataAhead {
  public:
    using Metadata = Result<FileMetadata, std::error_code>;
    using Query = std::function<Metadata(const ManifestFile&)>;

    MetadataAhead(const std::vector<ManifestFile>& entries, Query query, std::size_t helpers);
    ~MetadataAhead();

    // The metadata of entry i; entries are asked for in increasing order.
    const Metadata& at(std::size_t i);

  private:
    static constexpr std::size_t kBlock = 256;
    static constexpr std::size_t kAhead = 8;
    static constexpr std::size_t kNone = std::size_t(-1);

    struct Block {
        std::vector<Metadata> items;
        std::size_t ready = kNone;  // the block whose items it holds; guarded by mutex_
    };

    void fill(Block& block, std::size_t b);
    void fill_next(std::unique_lock<std::mutex>& lock);
    void help();

    const std::vector<ManifestFile>& entries_;
    const Query query_;
    const std::size_t blocks_;
    std::array<Block, kAhead> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t reading_ = kNone;  // the block at() read last; the check's thread only
    std::size_t claimed_ = 0;      // blocks begun so far; guarded by mutex_
    std::size_t current_ = 0;      // the first block still in use; guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    platform::WorkQueue helpers_;  // last: its threads use everything above
};

}  // namespace dunmarr
