#include "core/install/uninstall.h"

#include <array>

#include "core/files/state.h"
#include "platform/folder.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

UpdateError io(fs::path path, std::error_code ec) {
    return UpdateError::Io{std::move(path), ec};
}

// Whether `file` is a regular file whose bytes are exactly `expected`; false
// for a missing file, a link or anything else.
bool holds_exactly(const fs::path& file, std::string_view expected, std::error_code& ec) {
    ec.clear();
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
        if (ec == std::errc::no_such_file_or_directory) ec.clear();
        return false;
    }
    if (fs::file_size(file, ec) != expected.size() || ec) return false;
    platform::SharedReadFile in(file, ec);
    if (ec) return false;
    std::string bytes;
    std::array<char, 16384> buffer;
    while (bytes.size() <= expected.size()) {
        const std::size_t n = in.read(buffer.data(), buffer.size(), ec);
        if (ec) return false;
        if (n == 0) break;
        bytes.append(buffer.data(), n);
    }
    return bytes == expected;
}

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
        if (holds_exactly(file, plan->content, ec)) {
            if (fs::remove(file, ec); ec) return io(file, ec);
            result.removed.push_back(file);
        } else if (ec) {
            return io(file, ec);
        } else if (exists_as_entry(file)) {
            result.kept.push_back(file);
        }
    }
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
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    platform::Folder folder(parent, ec);
    if (!ec) folder.remove_file(file.filename(), ec, stop);
    if (ec && ec != std::errc::no_such_file_or_directory) return io(file, ec);
    return Ok{};
}

UpdateResult<Ok> delete_game_folder(const fs::path& folder, std::stop_token stop) {
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) return Ok{};
    if (!state_exists(folder)) return io(folder, std::make_error_code(std::errc::invalid_argument));
    // The folder is removed through its parent, by name, as the tree below it is.
    const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (ec) return io(folder, ec);
    fs::path name = absolute.filename();
    fs::path parent_path = absolute.parent_path();
    if (name.empty()) {  // a trailing separator
        name = parent_path.filename();
        parent_path = parent_path.parent_path();
    }
    if (name.empty()) return io(folder, std::make_error_code(std::errc::invalid_argument));
    platform::Folder parent(parent_path, ec);
    if (!ec) parent.remove_tree(name, ec, stop);
    if (ec && ec != std::errc::no_such_file_or_directory) return io(folder, ec);
    return Ok{};
}

}  // namespace dunmarr
