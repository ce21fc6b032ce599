/*
 * Keeps a second copy of the accepted signed records, one JSON file per game folder, and weighs it
 * against the state file's own. The constructor settles the path once, and an empty folder_ then
 * turns load() and keep() into no-ops. Unless told to start afresh, keep() goes through load()
 * first, so both the merge and the skipping of needless writes rest on what could be parsed.
 */
#include "core/trust/accepted_records.h"

#include "core/files/replace_file.h"
#include "core/trust/signed_manifest.h"
#include "platform/folder.h"
#include "platform/instance_lock.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

// A copy holds two short records: anything much larger is not one.
constexpr std::size_t kMaxCopyBytes = 64 * 1024;

}  // namespace

AcceptedRecordsCopy::AcceptedRecordsCopy(const std::optional<fs::path>& state_folder,
                                         const fs::path& game_dir) {
    if (!state_folder || state_folder->empty()) return;
    std::error_code ec;
    const platform::Folder game(game_dir, ec);
    if (ec) return;
    const std::string identity = game.identity(ec);
    if (ec) return;
    // Set only after the identity is known: each early return above must leave folder_ empty,
    // since that is what the other methods test.
    folder_ = *state_folder / "accepted";
    name_ = platform::instance_lock_name(identity) + ".json";
}

AcceptedRecords AcceptedRecordsCopy::load() const {
    if (folder_.empty()) return {};
    std::error_code ec;
    platform::SharedReadFile file(folder_ / name_, ec);
    if (ec) return {};
    std::string bytes;
    // Asks for one byte past the limit, so that 65537 bytes show as too many while exactly 65536
    // still pass.
    if (!platform::read_up_to(file, kMaxCopyBytes + 1, bytes, ec) || bytes.size() > kMaxCopyBytes)
        return {};
    auto state = parse_state(bytes);
    if (!state) return {};
    return {std::move(state->signed_manifest), std::move(state->signed_launcher)};
}

UpdateResult<Ok> AcceptedRecordsCopy::keep(const AcceptedRecords& records,
                                           std::span<const std::string> trusted,
                                           bool afresh) const {
    if (folder_.empty()) return Ok{};
    LocalState copy;
    if (afresh) {
        copy.signed_manifest = records.manifest;
        copy.signed_launcher = records.launcher;
    } else {
        const AcceptedRecords kept = load();
        if (kept == records) return Ok{};
        copy.signed_manifest = stronger(records.manifest, kept.manifest, trusted);
        copy.signed_launcher = stronger(records.launcher, kept.launcher, trusted);
        // Kept sequence 7 against a new 5, both binding, gives 7 again: nothing to write.
        if (copy.signed_manifest == kept.manifest && copy.signed_launcher == kept.launcher)
            return Ok{};
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return UpdateError(UpdateError::Io{folder_, ec});
    return replace_file(folder_, name_, state_json(copy));
}

AcceptedRecords binding_records(const StateFile& file, const AcceptedRecords& copy,
                                std::span<const std::string> trusted) {
    // With another Found value an empty state record does not bind and yields to a binding copy.
    if (file.found == StateFile::Found::Missing) return {};
    return {stronger(file.state.signed_manifest, copy.manifest, trusted),
            stronger(file.state.signed_launcher, copy.launcher, trusted)};
}

}  // namespace dunmarr
