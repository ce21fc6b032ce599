#include "core/update/disk_space.h"

#include "platform/folder.h"

namespace dunmarr {

std::uint64_t bytes_to_fetch(const std::vector<FilePlan>& plans, const LocalState& state) {
    std::uint64_t total = 0;
    for (const FilePlan& plan : plans)
        if (!state.files.contains(plan.entry->path)) total += plan.bytes_to_fetch();
    return total;
}

// A generous estimate of the state file's size: each record takes under 200
// bytes besides its path.
UpdateResult<Ok> room_for(const std::filesystem::path& game_dir, std::uint64_t needed,
                          const LocalState& state) {
    if (needed == 0) return Ok{};
    std::error_code ec;
    const platform::Folder folder(game_dir, ec);
    const std::uint64_t available = ec ? 0 : folder.free_space(ec);
    if (ec) return Ok{};
    std::uint64_t state_bytes = 4096;
    for (const auto& [path, record] : state.files) state_bytes += path.size() + 200;
    // A validated manifest's sizes leave room for the sum; another never wraps it.
    needed = needed > UINT64_MAX - state_bytes ? UINT64_MAX : needed + state_bytes;
    if (needed <= available) return Ok{};
    return UpdateError::DiskSpace{game_dir, needed, available};
}

bool is_out_of_space(const UpdateError& error) {
    const auto* io = error.get_if<UpdateError::Io>();
    return io && io->source == std::errc::no_space_on_device;
}

}  // namespace dunmarr
