#include "core/manifest/manifest.h"

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <deque>

#include "core/base/constants.h"
#include "core/text/ascii.h"
#include "core/text/unicode_lower.h"

namespace dunmarr {

namespace {

UpdateError path_error(std::string_view path, std::string_view rule) {
    std::string message = "path ";
    message += path;
    message += ' ';
    message += rule;
    return UpdateError(UpdateError::Manifest{std::move(message)});
}

// Whether text equals `lower` (in lower case) with ASCII letters compared without case.
bool ascii_iequals(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether Windows can hold a file or folder of this name as it is spelled:
// none of its forbidden characters, no trailing dot or space (Windows drops
// them, so "x." would be "x"), and no device name (CON, PRN, AUX, NUL,
// COM1–9, LPT1–9 and their superscript forms, CONIN$, CONOUT$), whatever the
// letter case and extension ("aux.txt", "Con .log").
bool windows_can_hold(std::string_view segment) {
    for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("<>\"|?*").find(c) != std::string_view::npos)
            return false;
    }
    if (segment.ends_with('.') || segment.ends_with(' ')) return false;
    std::string_view stem = segment.substr(0, segment.find('.'));
    while (stem.ends_with(' ')) stem.remove_suffix(1);
    const std::string name = ascii_lower(stem);
    static constexpr std::string_view kDevices[] = {"con", "prn",    "aux",
                                                    "nul", "conin$", "conout$"};
    if (std::find(std::begin(kDevices), std::end(kDevices), name) != std::end(kDevices))
        return false;
    if (name.starts_with("com") || name.starts_with("lpt")) {
        const std::string_view number = std::string_view(name).substr(3);
        if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return false;
        if (number == "\u00b9" || number == "\u00b2" || number == "\u00b3") return false;
    }
    return true;
}

}  // namespace

bool is_reserved_path(std::string_view path) {
    // The launcher's files lie at the top of the game folder, where a folder
    // of their name would stand in their way; a partial file lies beside its
    // file, in any folder.
    const std::string_view first = path.substr(0, path.find('/'));
    for (const std::string_view name : {kStateFileName, kLocalConfigFileName})
        if (ascii_iequals(first, name) ||
            (first.size() == name.size() + kTempSuffix.size() &&
             ascii_iequals(first.substr(0, name.size()), name) &&
             ascii_iequals(first.substr(name.size()), kTempSuffix)))
            return true;
    for (const std::string_view name : {kLauncherUpdateFile, kWriteTestFile, kNextStoreFolder})
        if (ascii_iequals(first, name)) return true;
    return std::ranges::any_of(path_segments(path), [](std::string_view segment) {
        return segment.size() >= kPartSuffix.size() &&
               ascii_iequals(segment.substr(segment.size() - kPartSuffix.size()), kPartSuffix);
    });
}

UpdateResult<Ok> check_manifest_path(std::string_view path) {
    if (path.empty()) return path_error(path, "is empty");
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        return path_error(path, "contains a forbidden character");

    const auto plain = [](std::string_view segment) {
        return !segment.empty() && segment != "." && segment != "..";
    };
    if (!std::ranges::all_of(path_segments(path), plain))
        return path_error(path, "is not a plain relative path");

    if (is_reserved_path(path)) return path_error(path, "is reserved for the launcher");

    if (!std::ranges::all_of(path_segments(path), windows_can_hold))
        return path_error(path, "is not a valid file name on Windows");
    return Ok{};
}

namespace {

// The paths of a manifest as they are listed one by one, compared as
// Windows and macOS compare names: after Unicode lower-casing.
class ListedPaths {
  public:
    explicit ListedPaths(std::size_t count) {
        seen_.reserve(count);
        keys_.reserve(count);
    }

    // The path rules, and no path listed before. `path` lives as long as this.
    UpdateResult<Ok> add(std::string_view path) {
        if (auto rule = check_manifest_path(path); !rule) return std::move(rule).error();
        // A path that lower-casing leaves as it is (ASCII without capitals)
        // stands for itself, the others are kept in `lowered_`.
        std::string_view key = path;
        const bool as_is = std::none_of(path.begin(), path.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
        });
        if (!as_is) key = lowered_.emplace_back(unicode_lower(path));
        if (!seen_.insert(key).second)
            return UpdateError(UpdateError::Manifest{"duplicate path " + std::string(path)});
        keys_.push_back(key);
        return Ok{};
    }

    // A listed path cannot also be a folder that another listed path lies in.
    // path_of(i) is the i-th path added (not kept here, to spare the memory).
    template <class PathOf>
    UpdateResult<Ok> check_folders(const PathOf& path_of) const {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const std::string_view key = keys_[i];
            std::size_t levels = 0;
            for (std::size_t slash = key.find('/'); slash != std::string_view::npos;
                 slash = key.find('/', slash + 1), ++levels) {
                if (!seen_.contains(key.substr(0, slash))) continue;
                // The same folder as the entry spells it ('/' keeps its place in
                // the lower-case form's segments, not always its offset).
                const std::string_view path = path_of(i);
                std::size_t end = path.find('/');
                for (std::size_t level = 0; level < levels; ++level) end = path.find('/', end + 1);
                return UpdateError(UpdateError::Manifest{"path " + std::string(path) + " lies in " +
                                                         std::string(path.substr(0, end)) +
                                                         ", which is listed as a file"});
            }
        }
        return Ok{};
    }

  private:
    boost::unordered_flat_set<std::string_view, std::hash<std::string_view>> seen_;
    std::deque<std::string> lowered_;
    std::vector<std::string_view> keys_;  // of each path, in order
};

}  // namespace

UpdateResult<Ok> check_manifest_paths(std::span<const std::string_view> paths) {
    ListedPaths listed(paths.size());
    for (const std::string_view path : paths)
        if (auto added = listed.add(path); !added) return added;
    return listed.check_folders([&](std::size_t i) { return paths[i]; });
}

UpdateResult<CheckedManifest> validate_manifest(Manifest manifest) {
    ListedPaths listed(manifest.files.size());
    std::uint64_t total = 0;  // stops growing once above the limit
    for (ManifestFile& file : manifest.files) {
        if (total <= kMaxManifestTotal) total += std::min(file.size, kMaxManifestTotal + 1);
        if (auto added = listed.add(file.path); !added) return std::move(added).error();
        if (file.hash.size() != 64 ||
            !std::all_of(file.hash.begin(), file.hash.end(), is_hex_digit))
            return UpdateError(UpdateError::Manifest{"bad SHA-256 for " + file.path});
        for (char& c : file.hash) c = ascii_lower(c);
        if (file.block_map.size() != 64 ||
            !std::all_of(file.block_map.begin(), file.block_map.end(), is_hex_digit) ||
            file.block_size < kMinBlockSize || file.block_size > kMaxBlockSize) {
            file.block_map.clear();
            file.block_size = 0;
        }
        for (char& c : file.block_map) c = ascii_lower(c);
        if (file.chunk_map.size() != 64 ||
            !std::all_of(file.chunk_map.begin(), file.chunk_map.end(), is_hex_digit))
            file.chunk_map.clear();
        for (char& c : file.chunk_map) c = ascii_lower(c);
        if (file.torrent.size() != 64 ||
            !std::all_of(file.torrent.begin(), file.torrent.end(), is_hex_digit))
            file.torrent.clear();
        for (char& c : file.torrent) c = ascii_lower(c);
    }
    const auto path_of = [&](std::size_t i) { return std::string_view(manifest.files[i].path); };
    if (auto folders = listed.check_folders(path_of); !folders) return std::move(folders).error();
    if (total > kMaxManifestTotal)
        return UpdateError(UpdateError::Manifest{
            "the files add up to more than " + std::to_string(kMaxManifestTotal) + " bytes"});
    return CheckedManifest(std::move(manifest));
}

std::filesystem::path game_file_path(const std::filesystem::path& game_dir,
                                     std::string_view manifest_path) {
    std::filesystem::path out = game_dir;
    // Each segment is UTF-8; u8string makes the platform convert it (to UTF-16 on Windows).
    for (const std::string_view segment : path_segments(manifest_path))
        out /= std::filesystem::path(std::u8string(segment.begin(), segment.end()));
    return out;
}

}  // namespace dunmarr
