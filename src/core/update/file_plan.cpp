/*
 * Picks the method for bringing one wrong file right and counts the disk room it takes. plan_file
 * measures the partial file first, then tries the methods in order of preference; bytes_to_fetch
 * relies on the sizes stored then.
 */
#include "core/update/file_plan.h"

#include "core/download/download.h"
#include "core/download/repair.h"
#include "core/update/next_store.h"

namespace dunmarr {

namespace fs = std::filesystem;

std::uint64_t FilePlan::bytes_to_fetch() const {
    switch (method) {
        case FileMethod::FromStore:
            return 0;
        case FileMethod::Repair:
            // Unsigned, so a shrinking file must not wrap: from 130 bytes to 100 gives 0, from 100
            // to 130 gives 30.
            return entry->size > local_size ? entry->size - local_size : 0;
        case FileMethod::Resume:
        case FileMethod::Chunks:
            // Cannot wrap in a plan from plan_file, since partial_kept returns at most entry.size.
            return entry->size - partial_size;
        case FileMethod::Whole:
        case FileMethod::Peers:
            break;
    }
    return entry->size;
}

namespace {

// What the entry's partial file holds that may be kept; nullopt when there is none.
std::optional<std::uint64_t> partial_kept(const fs::path& target, const ManifestFile& entry) {
    std::error_code ec;
    const fs::path partial = partial_path(target);
    // The link itself is examined, not its target, so a link keeps 0 bytes.
    const auto status = fs::symlink_status(partial, ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    std::uint64_t kept = 0;
    if (!ec && status.type() == fs::file_type::regular) {
        kept = fs::file_size(partial, ec);
        if (ec || kept > entry.size) kept = 0;
    }
    return kept;
}

}  // namespace

FilePlan plan_file(const fs::path& game_dir, const ManifestFile& entry) {
    const fs::path target = game_file_path(game_dir, entry.path);
    const std::optional<std::uint64_t> partial = partial_kept(target, entry);
    if (stored_size(game_dir, entry.hash) == entry.size)
        return {&entry, FileMethod::FromStore, 0, partial.value_or(0)};
    if (!entry.chunk_map.empty() && entry.size > 0)
        return {&entry, FileMethod::Chunks, 0, partial.value_or(0)};
    std::error_code ec;
    if (can_repair(game_dir, entry)) {
        const auto size = fs::file_size(target, ec);
        // If the size cannot be read, the plan falls through to Resume or Whole.
        if (!ec) return {&entry, FileMethod::Repair, size, 0};
    }
    if (!partial) return {&entry, FileMethod::Whole, 0, 0};
    // Also taken with 0 bytes kept, when something unusable lies at the partial path.
    return {&entry, FileMethod::Resume, 0, *partial};
}

}  // namespace dunmarr
