#include "core/update/in_the_way.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/base/constants.h"
#include "platform/folder.h"
#include "platform/refusal.h"
#include "platform/text.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

using Listed = std::unordered_set<std::string_view>;

fs::path segment_path(std::string_view segment) {
    return fs::path(std::u8string(segment.begin(), segment.end()));
}

// Whether a regular file at `path` is the launcher's, unchanged and no longer wanted.
bool is_spare(const std::string& path, const platform::FileInfo& info, const LocalState& state,
              const Listed& listed) {
    if (!info.regular || listed.contains(path)) return false;
    const auto found = state.files.find(path);
    return found != state.files.end() && found->second.size == info.size &&
           found->second.modified == info.modified;
}

// Whether the folder (at manifest path `prefix`) holds nothing but folders and
// spare files; with `remove`, those go too (and their records), each folder
// once it is empty. A removal that fails leaves the rest where it is.
bool clear_spare(const platform::Folder& folder, const std::string& prefix, LocalState& state,
                 const Listed& listed, bool remove, std::stop_token stop) {
    std::error_code ec;
    const std::vector<fs::path> names = folder.names(ec);
    if (ec) return false;
    for (const fs::path& name : names) {
        const std::string path = prefix + "/" + platform::path_text(name);
        const platform::FileInfo info = folder.entry_info(name, ec);
        if (ec) return false;
        if (info.regular) {
            if (!is_spare(path, info, state, listed)) return false;
            if (remove) {
                folder.remove_file(name, ec, stop);
                if (ec) return false;
                state.files.erase(path);
            }
            continue;
        }
        const platform::Folder sub = folder.subfolder(name, false, ec);  // a link is refused
        if (ec || !clear_spare(sub, path, state, listed, remove, stop)) return false;
        if (remove) {
            folder.remove_empty_folder(name, ec, stop);
            if (ec) return false;
        }
    }
    return true;
}

// Removes the folder `name` of `parent` (at manifest path `path`) when it
// holds nothing but what clear_spare takes; whether it went.
bool remove_spare_folder(const platform::Folder& parent, const fs::path& name,
                         const platform::Folder& folder, const std::string& path,
                         LocalState& state, const Listed& listed, std::stop_token stop) {
    // Looked at whole first, so that a folder that must stay keeps every file.
    if (!clear_spare(folder, path, state, listed, false, stop) ||
        !clear_spare(folder, path, state, listed, true, stop))
        return false;
    std::error_code ec;
    parent.remove_empty_folder(name, ec, stop);
    return !ec;
}

UpdateError in_the_way(const fs::path& game_dir, std::string_view path, platform::Refusal what) {
    return UpdateError::Io{game_file_path(game_dir, path), make_error_code(what)};
}

// Makes way for one entry below the open game folder; what blocks it, if anything.
std::optional<UpdateError> make_way_for(const platform::Folder& root, const fs::path& game_dir,
                                        const std::string& path, LocalState& state,
                                        const Listed& listed, std::stop_token stop) {
    std::error_code ec;
    std::optional<platform::Folder> level;  // the folder reached so far; none: the root
    std::size_t begin = 0;
    for (std::size_t slash = path.find('/');; slash = path.find('/', begin)) {
        const platform::Folder& folder = level ? *level : root;
        const bool last = slash == std::string::npos;
        const std::string_view segment =
            std::string_view(path).substr(begin, last ? std::string::npos : slash - begin);
        const std::string prefix = path.substr(0, last ? path.size() : slash);
        const fs::path name = segment_path(segment);
        const platform::FileInfo info = folder.entry_info(name, ec);
        if (ec) return std::nullopt;  // missing (or unreadable: the download says why)
        platform::Folder sub = folder.subfolder(name, false, ec);
        if (ec == platform::Refusal::Link) return std::nullopt;
        if (last) {
            // A file, a link or a pipe there: the download replaces or refuses it.
            if (ec) return std::nullopt;
            if (remove_spare_folder(folder, name, sub, prefix, state, listed, stop))
                return std::nullopt;
            return in_the_way(game_dir, prefix, platform::Refusal::FolderInTheWay);
        }
        if (ec) {  // not a folder where one must be
            if (!is_spare(prefix, info, state, listed))
                return in_the_way(game_dir, prefix, platform::Refusal::FileInTheWay);
            folder.remove_file(name, ec, stop);
            if (ec) return in_the_way(game_dir, prefix, platform::Refusal::FileInTheWay);
            state.files.erase(prefix);
            return std::nullopt;  // the download makes the folders from here on
        }
        level.emplace(std::move(sub));
        begin = slash + 1;
    }
}

}  // namespace

std::vector<Blocked> make_way(const fs::path& game_dir, const CheckedManifest& manifest,
                              std::vector<const ManifestFile*>& to_download, LocalState& state,
                              std::stop_token stop) {
    std::vector<Blocked> blocked;
    if (to_download.empty()) return blocked;
    std::error_code ec;
    const platform::Folder root(game_dir, ec);
    if (ec) return blocked;  // the downloads say what is wrong
    Listed listed;
    listed.reserve(manifest->files.size());
    for (const ManifestFile& file : manifest->files) listed.insert(file.path);
    std::erase_if(to_download, [&](const ManifestFile* entry) {
        auto error = make_way_for(root, game_dir, entry->path, state, listed, stop);
        if (error) blocked.push_back({entry, std::move(*error)});
        return error.has_value();
    });
    return blocked;
}

UpdateResult<Ok> make_way_for_launcher_files(const fs::path& game_dir, LocalState& state,
                                             const std::function<void(const std::string&)>& note,
                                             std::stop_token stop) {
    std::error_code ec;
    const platform::Folder root(game_dir, ec);
    if (ec) return Ok{};  // the run says what is wrong
    const Listed none;
    const std::string state_twin = std::string(kStateFileName) + std::string(kTempSuffix);
    const std::string settings_twin = std::string(kLocalConfigFileName) + std::string(kTempSuffix);
    const struct {
        std::string_view name;
        bool needed;  // by the run itself
    } files[] = {{kStateFileName, true},
                 {state_twin, true},
                 {kLocalConfigFileName, false},
                 {settings_twin, false},
                 {kLauncherUpdateFile, false}};
    for (const auto& file : files) {
        const fs::path name = segment_path(file.name);
        const platform::Folder folder = root.subfolder(name, false, ec);
        if (ec) continue;  // no folder there
        if (remove_spare_folder(root, name, folder, std::string(file.name), state, none, stop))
            continue;
        UpdateError error = in_the_way(game_dir, file.name, platform::Refusal::FolderInTheWay);
        if (file.needed) return error;
        if (note) note(error.display_text());
    }
    return Ok{};
}

}  // namespace dunmarr
