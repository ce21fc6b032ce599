#include "core/files/nearest_folder.h"

namespace dunmarr {

std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& path) {
    for (auto p = path; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) return p;
        if (p == p.parent_path()) break;  // the root, which has itself as parent
    }
    return std::nullopt;
}

}  // namespace dunmarr
