#include "core/update/withdrawn.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/update_error.h"
#include "core/files/hash.h"
#include "core/text/unicode_lower.h"
#include "platform/folder.h"
#include "platform/refusal.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

fs::path segment_path(std::string_view segment) {
    return fs::path(std::u8string(segment.begin(), segment.end()));
}

// What the manifest lists, as validate_manifest compares paths: its paths and
// every folder they lie in.
struct Listed {
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> folders;

    explicit Listed(const CheckedManifest& manifest) {
        files.reserve(manifest->files.size());
        for (const ManifestFile& file : manifest->files) {
            std::string lower = unicode_lower(file.path);
            for (auto slash = lower.find('/'); slash != std::string::npos;
                 slash = lower.find('/', slash + 1))
                folders.insert(lower.substr(0, slash));
            files.insert(std::move(lower));
        }
    }
};

enum class Verdict {
    Gone,     // the record names nothing: it goes
    Changed,  // not what the launcher wrote: it stays, its record goes
    Removed,  // the launcher's: it went, with its record
    Failed,   // it could not be looked at or removed: both stay
};

class Sweep {
  public:
    Sweep(const fs::path& game_dir, const platform::Folder& root,
          const std::function<void(const std::string&)>& note, std::stop_token stop)
        : game_dir_(game_dir), root_(root), note_(note), stop_(stop) {}

    // Removes the file at `path` when it is still as `record` says, and then
    // the folders it leaves empty that no listed path needs.
    Verdict file(const std::string& path, const FileRecord& record, const Listed& listed) {
        std::vector<std::string_view> segments;
        for (std::string_view segment : path_segments(path)) segments.push_back(segment);
        std::error_code ec;
        // The folders from the game folder down, each opened from the one
        // above, never through a link.
        std::vector<platform::Folder> levels;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            const platform::Folder& above = levels.empty() ? root_ : levels.back();
            platform::Folder next = above.subfolder(segment_path(segments[i]), false, ec);
            if (ec) return not_there(ec, path);
            levels.push_back(std::move(next));
        }
        const platform::Folder& folder = levels.empty() ? root_ : levels.back();
        const fs::path name = segment_path(segments.back());
        const platform::FileInfo info = folder.entry_info(name, ec);
        if (ec) return not_there(ec, path);
        if (!info.regular || info.size != record.size) return changed(path);
        if (info.modified != record.modified) {
            // Touched, perhaps by a copy that kept the bytes: the content decides.
            auto hashed = hash_file(game_file_path(game_dir_, path), kWholeFile, stop_);
            if (!hashed) return failed("could not check ", path, hashed.error());
            if (hashed->finish_hex() != record.hash) return changed(path);
        }
        folder.remove_file(name, ec, stop_);
        if (ec) return failed("could not remove ", path, ec);
        tell("removed " + path + ", no longer published");
        // Then the folders it leaves empty, from the deepest up; a folder that
        // holds anything else stays, and so does every folder above it.
        for (std::size_t depth = levels.size(); depth > 0; --depth) {
            const std::string_view last = segments[depth - 1];
            const std::string folder_path = path.substr(0, last.data() + last.size() - path.data());
            if (listed.folders.contains(unicode_lower(folder_path))) break;
            levels.pop_back();  // closed before it is removed
            const platform::Folder& parent = levels.empty() ? root_ : levels.back();
            parent.remove_empty_folder(segment_path(segments[depth - 1]), ec, stop_);
            if (ec) break;
        }
        return Verdict::Removed;
    }

  private:
    // What a failed look at the file or a folder on its way means: missing,
    // or a link or a file where a folder was (the player's doing), or a
    // failure.
    Verdict not_there(const std::error_code& ec, const std::string& path) {
        if (ec == std::errc::no_such_file_or_directory) return Verdict::Gone;
        if (ec == platform::Refusal::Link || ec == std::errc::not_a_directory) return changed(path);
        return failed("could not check ", path, ec);
    }
    Verdict changed(const std::string& path) {
        tell("kept " + path + ", changed since it was installed");
        return Verdict::Changed;
    }
    Verdict failed(const char* what, const std::string& path, const std::error_code& ec) {
        if (!stop_.stop_requested())
            tell(what +
                 UpdateError(UpdateError::Io{game_file_path(game_dir_, path), ec}).display_text());
        return Verdict::Failed;
    }
    void tell(const std::string& line) {
        if (note_) note_(line);
    }

    const fs::path& game_dir_;
    const platform::Folder& root_;
    const std::function<void(const std::string&)>& note_;
    const std::stop_token stop_;
};

}  // namespace

std::uint64_t remove_withdrawn(const fs::path& game_dir, const CheckedManifest& manifest,
                               LocalState& state,
                               const std::function<void(const std::string&)>& note,
                               std::stop_token stop) {
    const Listed listed(manifest);
    std::vector<std::string> withdrawn;
    for (const auto& [path, record] : state.files)
        if (!listed.files.contains(unicode_lower(path)) && check_manifest_path(path))
            withdrawn.push_back(path);
    if (withdrawn.empty()) return 0;
    std::error_code ec;
    const platform::Folder root(game_dir, ec);
    if (ec) return 0;  // the run says what is wrong
    Sweep sweep(game_dir, root, note, stop);
    std::uint64_t removed = 0;
    for (const std::string& path : withdrawn) {
        if (stop.stop_requested()) break;
        switch (sweep.file(path, state.files.find(path)->second, listed)) {
            case Verdict::Removed:
                ++removed;
                [[fallthrough]];
            case Verdict::Gone:
            case Verdict::Changed:
                state.files.erase(path);
                break;
            case Verdict::Failed:
                break;
        }
    }
    return removed;
}

}  // namespace dunmarr
