// The game manifest published by the update service: its records, how it is
// read, written and checked, and the rules for the relative paths it lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/update_error.h"

namespace dunmarr {

// One file of the game folder as the manifest lists it.
struct ManifestFile {
    std::string path;  // relative, "/"-separated
    std::uint64_t size = 0;
    std::string hash;  // SHA-256; 64 lower-case hexadecimal digits in a CheckedManifest
    // The file's block map, when one is published: the SHA-256 of each
    // block_size bytes of the file (the last block shorter), concatenated; the
    // map itself is named by its SHA-256 (block_map, 64 lower-case digits).
    // Empty and 0 when there is none or the entry's members are unusable.
    std::uint64_t block_size = 0;
    std::string block_map{};
    // `keep`: the file is the player's once installed (a game's settings):
    // created when missing, never replaced, never removed. Launchers that do
    // not know the member skip it and keep the file as published.
    bool keep = false;
    // The file's chunk map, when one is published (core/chunks/chunk_map.h),
    // named by its SHA-256 like a block map. Empty when there is none or it
    // is unusable.
    std::string chunk_map{};
    // The file's BitTorrent metadata, when it is shared by peers: named by its
    // SHA-256 (64 lower-case digits), so that a signed manifest covers it.
    // Empty when there is none or the member is unusable.
    std::string torrent{};
    bool operator==(const ManifestFile&) const = default;
};

// The most bytes the files of one manifest may add up to: far more than any
// disk holds, and far enough below 2^64 that no sum of sizes the engine
// makes (bytes to fetch, the state file's room on top) can wrap.
inline constexpr std::uint64_t kMaxManifestTotal = std::uint64_t{1} << 62;

// The block sizes a block map may use.
inline constexpr std::uint64_t kMinBlockSize = 4 * 1024;
inline constexpr std::uint64_t kMaxBlockSize = 64 * 1024 * 1024;

// The whole manifest. Missing optional members read as empty text.
struct Manifest {
    std::string version;              // shown after an update and kept in the local state
    std::string generated_at_utc;     // kept, used by nothing
    std::string base_url;             // where the files are served; see files_base_url
    std::vector<ManifestFile> files;  // in the order they are checked and downloaded
    // Read by the checks of a signed manifest alone; a launcher that trusts no
    // key reads the manifest as if they were absent.
    // `mirrors`: more base addresses that serve the same files, each resolved
    // like base_url; empty when absent, not an array of strings or longer
    // than 64 of them.
    std::vector<std::string> mirrors;
    std::optional<std::uint64_t> sequence;      // `sequence`; nullopt also when not an unsigned integer
    std::optional<std::string> expires_at_utc;  // `expiresAtUtc`; "" when not a string
    // `activatesAtUtc`, RFC 3339: in the coming release's announcement
    // (version.next.json), when it becomes the live one; "" when not a
    // string. A live manifest's is read by nothing.
    std::optional<std::string> activates_at_utc;
    bool operator==(const Manifest&) const = default;
};

// Reads the raw document: one object with `version` (string) and `files`
// (array of objects with `path` string, `size` unsigned integer, `hash` string,
// and optionally `blockSize` unsigned integer, `blockMap`, `chunkMap` and
// `torrent` strings and `keep` boolean, which read as absent when of another
// type) required, `mirrors` (an array of
// strings; anything else reads as none) optional, `generatedAtUtc` and `baseUrl` (strings) optional. `sequence` and
// `expiresAtUtc` are kept for the signed-manifest checks, a wrong type
// included (see Manifest). Unknown members are skipped, a repeated member, a wrong type or anything but white space
// after the document is an error. Errors are UpdateError::Manifest whose
// message is the JSON reader's (or names the offending member); more than
// 1024 unknown members in one object and nesting deeper than 64 levels are
// errors too. The manifest is not validated (validate_manifest makes it a
// CheckedManifest), except that more entries than the text can hold valid
// ones gives the error validate_manifest would.
UpdateResult<Manifest> parse_manifest(std::string_view bytes);

// A manifest that passed validate_manifest, and only that makes one: the
// update run's phases take this type, so that a manifest read but not
// checked cannot reach them. It is read-only; its entries keep the places
// they were checked in.
class CheckedManifest {
  public:
    const Manifest& operator*() const noexcept { return manifest_; }
    const Manifest* operator->() const noexcept { return &manifest_; }

  private:
    explicit CheckedManifest(Manifest manifest) : manifest_(std::move(manifest)) {}
    friend UpdateResult<CheckedManifest> validate_manifest(Manifest manifest);

    Manifest manifest_;
};

// Checks every entry in order: path rules, no two paths equal after Unicode
// lower-casing ("duplicate path P"), hash of exactly 64 hexadecimal digits
// ("bad SHA-256 for P"). Stops at the first failing entry. Then no path may
// lie in a folder that is another entry's path, compared the same way ("path
// A/x lies in A, which is listed as a file"), and the sizes must add up to at
// most kMaxManifestTotal. In the checked manifest every hash is in lower
// case, and a block map that is not 64 hexadecimal digits, or whose block
// size lies outside kMinBlockSize..kMaxBlockSize, is dropped (the file is
// then downloaded whole, as by a launcher that knows no block maps); so is a
// torrent that is not 64 hexadecimal digits (the file comes from the servers).
UpdateResult<CheckedManifest> validate_manifest(Manifest manifest);

// The path checks of validate_manifest alone, for a list of paths about to
// become a manifest's entries (the path rules and no repeat, in order, then
// no path in a folder that is another one): the same errors.
UpdateResult<Ok> check_manifest_paths(std::span<const std::string_view> paths);

// The manifest document as `dunmarr-cli publish` writes it: indented JSON
// with the members version, generatedAtUtc, expiresAtUtc and activatesAtUtc (when set),
// sequence (when set), baseUrl, mirrors (when there are any) and files
// (path, size, hash, blockSize and blockMap when the file has a map, keep
// when it is the player's, and torrent when it has one), and
// a final line feed. Bytes that are not UTF-8 are written as U+FFFD; a
// manifest whose texts are UTF-8 reads back (parse_manifest) as it was.
std::string manifest_json(const Manifest& manifest);

// The rules for a relative path inside the game folder, in this order:
// not empty; no backslash, colon or NUL; no empty, "." or ".." segment between
// the "/" separators; not reserved for the launcher (is_reserved_path); every
// segment a name Windows can hold (none of < > " | ? * or a control
// character, no trailing dot or space, no device name such as CON, aux.txt or
// COM1), checked on every system so that a folder published from anywhere
// works on Windows. The error message is "path P is empty", "… contains a
// forbidden character", "… is not a plain relative path", "… is reserved for
// the launcher" or "… is not a valid file name on Windows".
UpdateResult<Ok> check_manifest_path(std::string_view path);

// Whether a manifest path would stand where the launcher keeps a file of its
// own (ASCII letters compared without case, as Windows finds names): its
// first segment, a file or a folder at the top of the game folder, is one of
// the launcher's files there (".launcher-state.json", "launcher.local.json"
// and the ".tmp" twins they are written through, ".launcher-update",
// ".launcher-write-test", the store of files fetched ahead
// ".launcher-next"), or any segment ends in ".part", the name of a
// partial download beside its file. Deeper down those names collide with
// nothing and are allowed. Such paths are never published.
bool is_reserved_path(std::string_view path);

// The "/"-separated segments of a manifest path, empty ones included.
inline auto path_segments(std::string_view path) {
    return std::views::split(path, '/') | std::views::transform([](auto segment) {
               return std::string_view(segment.begin(), segment.end());
           });
}

// The local path of a manifest path that passed the path rules: the game
// folder followed by each "/"-separated segment. The text is UTF-8 on every
// platform.
std::filesystem::path game_file_path(const std::filesystem::path& game_dir,
                                     std::string_view manifest_path);

}  // namespace dunmarr
