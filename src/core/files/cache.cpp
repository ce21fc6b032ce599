#include "core/files/cache.h"

#include "core/constants.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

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
        if (!ec) fs::remove_all(target, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return UpdateError(UpdateError::Io{target, ec});
    }
    return Ok{};
}

}  // namespace dunmarr
