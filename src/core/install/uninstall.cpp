/*
 * Takes an installation apart while leaving alone what it cannot recognise as its own. Shortcuts
 * are planned again with plan_shortcuts and deleted only where the bytes on disk still match that
 * plan; a game folder is emptied entry by entry against a set of names drawn from its state. The
 * launcher and the game's entries are removed by name through a platform::Folder opened on the
 * directory that holds them. Each public function stops at its first failure, and what it deleted
 * before that stays deleted.
 */
#include "core/install/uninstall.h"

#include <set>
#include <string_view>

#include "core/base/constants.h"
#include "core/files/state.h"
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

// The top-level names of a game folder that are the game's, lower-cased.
std::set<std::string, std::less<>> game_names(const fs::path& folder) {
    std::set<std::string, std::less<>> names;
    // A recorded "Data/maps/a.bin" adds "data"; a path without a slash is added whole, as find
    // then returns npos.
    for (const auto& [path, record] : load_state(folder).files)
        names.insert(ascii_lower(std::string_view(path).substr(0, path.find('/'))));
    for (const std::string_view name : kGameMadeEntries) names.insert(ascii_lower(name));
    for (const std::string_view name :
         {kStateFileName, kLauncherUpdateFile, kWriteTestFile, kLocalConfigFileName})
        names.insert(ascii_lower(name));
    return names;
}

// `name` and `launcher` must arrive lower-cased, like the set.
bool is_games(const std::string& name, const std::set<std::string, std::less<>>& names,
              const std::string& launcher) {
    std::string_view text = name;
    // Every string starts with the empty one, so without the empty test the whole folder would
    // count as the game's.
    if (!launcher.empty() && text.starts_with(launcher)) return true;
    // Each suffix comes off at most once, kPartSuffix first.
    for (const std::string_view suffix : {kPartSuffix, kTempSuffix})
        if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
    return names.contains(text);
}

}  // namespace

UpdateResult<std::vector<fs::path>> delete_game_folder(const fs::path& folder,
                                                       const fs::path& launcher_name,
                                                       std::stop_token stop) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (ec) return io(folder, ec);
    // "/games/dun/" becomes "/games/dun". A root such as "/" is its own parent, so its name stays
    // empty and it is refused below.
    if (!absolute.has_filename()) absolute = absolute.parent_path();  // a trailing separator
    if (fs::symlink_status(absolute, ec).type() == fs::file_type::not_found) return std::vector<fs::path>{};
    const fs::path name = absolute.filename();
    if (name.empty() || !state_exists(absolute))
        return io(folder, std::make_error_code(std::errc::invalid_argument));

    // Must be read before the loop below, which deletes the state file these names come from.
    const auto names = game_names(absolute);
    const std::string launcher = ascii_lower(platform::path_text(launcher_name));
    std::vector<fs::path> kept;
    {
        platform::Folder game(absolute, ec);
        if (ec) return io(folder, ec);
        // Listed in full first: whether a directory iterator still shows entries removed during
        // the walk is unspecified, and a listing error returns before anything is deleted.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(absolute, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path().filename());
        if (ec) return io(folder, ec);
        for (const fs::path& entry : entries) {
            if (!is_games(ascii_lower(platform::path_text(entry)), names, launcher)) {
                kept.push_back(absolute / entry);
                continue;
            }
            game.remove_tree(entry, ec, stop);
            if (ec && ec != std::errc::no_such_file_or_directory) return io(absolute / entry, ec);
        }
    }
    if (!kept.empty()) return kept;
    // `game` has gone out of scope by now; the emptied folder is removed as an entry of its
    // parent.
    platform::Folder parent(absolute.parent_path(), ec);
    if (!ec) parent.remove_tree(name, ec, stop);
    if (ec && ec != std::errc::no_such_file_or_directory) return io(folder, ec);
    return kept;
}

}  // namespace dunmarr
