#include "core/install/uninstall.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "core/base/constants.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"
#include "core/text/ascii.h"
#include "platform/folder.h"
#include "platform/shared_read_file.h"
#include "platform/text.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

UpdateError io(fs::path path, std::error_code ec) {
    return UpdateError::Io{std::move(path), ec};
}

// Whether `file` is a regular file whose bytes are exactly `expected`; false
// for a missing file, a link or anything else.
bool holds_exactly(const fs::path& file, std::string_view expected, std::error_code& ec) {
    // False with `ec` clear means the file does not match; false with `ec` set means the answer is
    // unknown, which the caller reports as a failure.
    ec.clear();
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
        if (ec == std::errc::no_such_file_or_directory) ec.clear();
        return false;
    }
    // On failure file_size returns the largest uintmax_t, so the comparison itself leaves here
    // with `ec` set.
    if (fs::file_size(file, ec) != expected.size() || ec) return false;
    platform::SharedReadFile in(file, ec);
    std::string bytes;  // one byte more tells a file that grew meanwhile
    return !ec && platform::read_up_to(in, expected.size() + 1, bytes, ec) && bytes == expected;
}

// A link whose target is gone counts as present, and so does an entry whose status cannot be read.
bool exists_as_entry(const fs::path& file) {
    std::error_code ec;
    return fs::symlink_status(file, ec).type() != fs::file_type::not_found;
}

}  // namespace

UpdateResult<ShortcutRemoval> remove_shortcuts(const std::string& name, const fs::path& target,
                                               const platform::ShortcutFolders& folders,
                                               const ShortcutIcon& icon) {
    auto plan = plan_shortcuts(name, target, folders, icon);
    if (!plan) return std::move(plan).error();
    ShortcutRemoval result;
    for (const fs::path& place : plan->places) {
        const fs::path file = place / plan->file_name;
        std::error_code ec;
        // A missing file passes through all three branches and is listed nowhere.
        if (holds_exactly(file, plan->content, ec)) {
            if (fs::remove(file, ec); ec) return io(file, ec);
            result.removed.push_back(file);
        } else if (ec) {
            return io(file, ec);
        } else if (exists_as_entry(file)) {
            result.kept.push_back(file);
        }
    }
    // A kept desktop entry of this name may still show the icon. An icon file with other bytes
    // stays too, without being listed in `kept`.
    if (plan->icon_file && result.kept.empty()) {
        std::error_code ec;
        if (holds_exactly(*plan->icon_file, icon.png, ec)) {
            if (fs::remove(*plan->icon_file, ec); ec) return io(*plan->icon_file, ec);
            result.removed.push_back(*plan->icon_file);
        } else if (ec) {
            return io(*plan->icon_file, ec);
        }
    }
    return result;
}

bool is_installed_copy(const fs::path& executable, const fs::path& game_dir) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(executable, ec).lexically_normal();
    if (ec || !absolute.has_filename()) return false;
    const fs::path folder = fs::absolute(game_dir, ec).lexically_normal();
    return !ec && fs::equivalent(absolute.parent_path(), folder, ec) && !ec;
}

UpdateResult<Ok> remove_launcher_file(const fs::path& file, std::stop_token stop) {
    // A bare file name has no parent path, so the current directory is opened instead.
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    platform::Folder folder(parent, ec);
    if (!ec) folder.remove_file(file.filename(), ec, stop);
    // Not found can come from opening the parent or from the removal; either way there is no file
    // left to delete.
    if (ec && ec != std::errc::no_such_file_or_directory) return io(file, ec);
    return Ok{};
}

namespace {

// The recorded paths as a tree of their segments, each keyed in lower case
// (ASCII letters), as Windows finds names.
struct RecordTree {
    const FileRecord* record = nullptr;  // a file recorded at this path
    std::map<std::string, RecordTree, std::less<>> children;
};

RecordTree record_tree(const LocalState& state) {
    RecordTree root;
    for (const auto& [path, record] : state.files) {
        RecordTree* node = &root;
        for (const std::string_view segment : path_segments(path))
            node = &node->children[ascii_lower(segment)];
        node->record = &record;
    }
    return root;
}

// Whether a lower-case name at the top of a game folder is one the launcher
// writes there: its state and settings files and their temporary twins, the
// self-update's staging file and its partial file, the write test, and the
// launcher's own executable (`launcher`, none when empty) with the copies the
// installer and the self-update write beside it ("<name>.part",
// "<name>.new") and the images a self-update set aside on Windows
// ("<name>.<digits and dashes>.old").
bool is_launcher_name(std::string_view name, std::string_view launcher) {
    const auto twin = [&](std::string_view file, std::string_view suffix) {
        return name.size() == file.size() + suffix.size() && name.starts_with(ascii_lower(file)) &&
               name.ends_with(suffix);
    };
    for (const std::string_view file :
         {kStateFileName, kLocalConfigFileName, kLauncherUpdateFile, kWriteTestFile})
        if (name == ascii_lower(file)) return true;
    if (twin(kStateFileName, kTempSuffix) || twin(kLocalConfigFileName, kTempSuffix) ||
        twin(kLauncherUpdateFile, kPartSuffix))
        return true;
    if (launcher.empty() || !name.starts_with(launcher)) return false;
    const std::string_view rest = name.substr(launcher.size());
    if (rest.empty() || rest == kPartSuffix || rest == ".new") return true;
    constexpr std::string_view kAside = ".old";
    if (rest.size() <= 1 + kAside.size() || rest.front() != '.' || !rest.ends_with(kAside))
        return false;
    const std::string_view unique = rest.substr(1, rest.size() - 1 - kAside.size());
    return std::all_of(unique.begin(), unique.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

bool is_disposable(std::string_view name) {
    return std::any_of(kGameDisposableEntries.begin(), kGameDisposableEntries.end(),
                       [&](std::string_view made) { return name == ascii_lower(made); });
}

bool missing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory;
}

// Takes from `folder` (at `path`, whose recorded paths below are `records`)
// what is the launcher's: each recorded file that is still as recorded (the
// size and time the check phase compares) and the partial file beside it,
// then each folder of recorded paths once it is empty; at the top, also the
// launcher's own files but its state file (the caller's, last) and what the
// game writes for itself and never needs again. Everything else goes into
// `kept`. Links are removed only as the launcher's own files or inside what
// the game made, never followed.
UpdateResult<Ok> clear_folder(const platform::Folder& folder, const fs::path& path,
                              const RecordTree& records, const std::string& launcher, bool top,
                              std::vector<KeptEntry>& kept, std::stop_token stop) {
    std::error_code ec;
    const std::vector<fs::path> names = folder.names(ec);
    if (ec) return io(path, ec);
    for (const fs::path& name : names) {
        const std::string key = ascii_lower(platform::path_text(name));
        // The state file goes last, once everything else went: an uninstall
        // that fails part-way can be tried again.
        if (top && key == ascii_lower(kStateFileName)) continue;
        if (top && is_launcher_name(key, launcher)) {
            // A folder of that name is not the launcher's file: it is judged below.
            folder.remove_file(name, ec, stop);
            if (!ec || missing(ec)) continue;
            if (ec != std::errc::is_a_directory) return io(path / name, ec);
        }
        // So is the store of files fetched ahead, whatever it holds.
        if (top && (is_disposable(key) || key == ascii_lower(kNextStoreFolder))) {
            folder.remove_tree(name, ec, stop);
            if (ec && !missing(ec)) return io(path / name, ec);
            continue;
        }
        const auto found = records.children.find(key);
        if (found == records.children.end()) {
            // A partial download of a recorded file.
            const std::string_view base = std::string_view(key).substr(
                0, key.size() - std::min(key.size(), kPartSuffix.size()));
            const auto file = records.children.find(base);
            if (key.ends_with(kPartSuffix) && file != records.children.end() &&
                file->second.record) {
                folder.remove_file(name, ec, stop);
                if (!ec || missing(ec)) continue;
                if (ec != std::errc::is_a_directory) return io(path / name, ec);
            }
            kept.push_back({path / name, false});
            continue;
        }
        const RecordTree& node = found->second;
        if (!node.children.empty()) {
            platform::Folder sub = folder.subfolder(name, false, ec);  // never through a link
            if (!ec) {
                const std::size_t kept_before = kept.size();
                if (auto cleared =
                        clear_folder(sub, path / name, node, launcher, false, kept, stop);
                    !cleared)
                    return cleared;
                // A folder that cannot go (one the player filled meanwhile, a
                // file another program still holds on Windows) stays, named.
                if (kept.size() == kept_before) {
                    folder.remove_empty_folder(name, ec, stop);
                    if (ec && !missing(ec)) kept.push_back({path / name, false});
                }
                continue;
            }
        }
        const platform::FileInfo info = folder.entry_info(name, ec);
        if (ec) {
            if (missing(ec)) continue;
            return io(path / name, ec);
        }
        if (node.record && info.regular && info.size == node.record->size &&
            info.modified == node.record->modified) {
            folder.remove_file(name, ec, stop);
            if (ec && !missing(ec)) return io(path / name, ec);
            continue;
        }
        // A game file the player changed since (or something else in its place).
        kept.push_back({path / name, node.record && info.regular});
    }
    return Ok{};
}

}  // namespace

UpdateResult<std::vector<KeptEntry>> delete_game_folder(const fs::path& folder,
                                                        const fs::path& launcher_name,
                                                        std::stop_token stop) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (ec) return io(folder, ec);
    if (!absolute.has_filename()) absolute = absolute.parent_path();  // a trailing separator
    if (fs::symlink_status(absolute, ec).type() == fs::file_type::not_found)
        return std::vector<KeptEntry>{};
    const fs::path name = absolute.filename();
    if (name.empty() || !state_exists(absolute))
        return io(folder, std::make_error_code(std::errc::invalid_argument));

    // The tree points into the state's records: the state lives as long as it.
    const LocalState state = load_state(absolute);
    const RecordTree records = record_tree(state);
    const std::string launcher = ascii_lower(platform::path_text(launcher_name));
    std::vector<KeptEntry> kept;
    {
        platform::Folder game(absolute, ec);
        if (ec) return io(folder, ec);
        if (auto cleared = clear_folder(game, absolute, records, launcher, true, kept, stop);
            !cleared)
            return std::move(cleared).error();
        game.remove_file(fs::path(kStateFileName), ec, stop);
        if (ec && !missing(ec)) return io(absolute / kStateFileName, ec);
    }
    if (!kept.empty()) {
        std::sort(kept.begin(), kept.end(),
                  [](const KeptEntry& a, const KeptEntry& b) { return a.path < b.path; });
        return kept;
    }
    platform::Folder parent(absolute.parent_path(), ec);
    if (!ec) parent.remove_empty_folder(name, ec, stop);
    if (ec && !missing(ec)) return io(folder, ec);
    return kept;
}

}  // namespace dunmarr
