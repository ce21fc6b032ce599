// The metadata of the manifest's entries, queried ahead of the check phase.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>
#include <vector>

#include "core/base/result.h"
#include "core/files/file_metadata.h"
#include "core/manifest/manifest.h"
#include "platform/ordered_slots.h"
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
    using Block = std::vector<Metadata>;

    void fill(Block& block, std::size_t b);
    void help();

    const std::vector<ManifestFile>& entries_;
    const Query query_;
    platform::OrderedSlots<Block> ring_;  // kAhead blocks from the one at() reads
    std::size_t reading_ = kNone;         // the block at() read last; the check's thread only
    const Block* block_ = nullptr;        // its items
    platform::WorkQueue helpers_;         // last: its threads use everything above
};

}  // namespace dunmarr
