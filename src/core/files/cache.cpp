#include "core/files/cache.h"

#include "core/base/constants.h"
#include "core/manifest/manifest.h"
#include "platform/folder.h"

namespace dunmarr {

namespace {

// Removes the tree at the manifest-style path `relative` of the game folder,
// reaching it and everything in it without following any link.
void remove_tree(const std::filesystem::path& game_dir, std::string_view relative,
                 std::error_code& ec) {
    const platform::Folder root(game_dir, ec);
    if (ec) return;
    const std::filesystem::path local = game_file_path({}, relative);
    if (!local.has_parent_path()) {
        root.remove_tree(local, ec);
        return;
    }
    const platform::Folder parent = root.subfolder(local.parent_path(), false, ec);
    if (!ec) parent.remove_tree(local.filename(), ec);
}

}  // namespace

UpdateResult<Ok> clear_cache(const std::filesystem::path& game_dir) {
    namespace fs = std::filesystem;
    for (auto folder : kCacheFolders) {
        // The same rules as for manifest paths keep the target inside the game folder.
        if (auto checked = check_manifest_path(folder); !checked) return std::move(checked).error();
        const fs::path target = game_file_path(game_dir, folder);
        std::error_code ec;
        const auto status = fs::symlink_status(target, ec);
        if (status.type() == fs::file_type::not_found) continue;
        // A link is removed itself, never what it points to.
        if (!ec && status.type() != fs::file_type::directory &&
            status.type() != fs::file_type::symlink)
            ec = std::make_error_code(std::errc::not_a_directory);
        if (!ec) remove_tree(game_dir, folder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return UpdateError(UpdateError::Io{target, ec});
    }
    return Ok{};
}

}  // namespace dunmarr
