// The store of the coming release's files, fetched ahead of its day:
// ".launcher-next" at the top of the game folder, each file named by its
// SHA-256 (64 lower-case hexadecimal digits), a download under way by that
// name followed by ".part". It is reached only through platform::Folder, so
// never through a link, and it holds nothing the live release uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/update_error.h"
#include "core/download/download.h"
#include "core/files/state.h"
#include "core/manifest/manifest.h"

namespace dunmarr {

using StoreKeep = std::set<std::string, std::less<>>;

// The store's folder, opened (created with `create`) below the game folder;
// nullopt when it is not there or cannot be opened as a folder.
std::optional<platform::Folder> open_store(const std::filesystem::path& game_dir, bool create);

// The size of the complete file of `hash` in the store (a regular file, not a
// link), nullopt when there is none.
std::optional<std::uint64_t> stored_size(const std::filesystem::path& game_dir,
                                         std::string_view hash);

// The bytes the store's files hold, partial ones included.
std::uint64_t store_bytes(const std::filesystem::path& game_dir);

// Why a stored file was not used: the entry is then fetched as any other.
struct StoreFallback {
    std::string reason;  // empty: it is not there (another entry of its content took it)
};
using StoreResult = std::variant<FileRecord, UpdateError, StoreFallback>;

// Brings the entry's file in from the store. The stored file is read whole
// first: only when its size and SHA-256 are the entry's is it moved to the
// entry's place (its folder through `folders`, replacing what is there), and
// its record returned. A damaged or missing one is a StoreFallback (a damaged
// one removed), as is a move the file system refuses; a stop is Paused. A
// failure to open the entry's folder is that Io error.
StoreResult move_from_store(const std::filesystem::path& game_dir, const ManifestFile& entry,
                            TargetFolders& folders, std::stop_token stop = {});

// Removes from the store every file, complete or partial, whose hash is not
// in `keep`, and anything else found there; the store itself goes when
// nothing is left. What cannot be removed stays for the next time.
void prune_store(const std::filesystem::path& game_dir, const StoreKeep& keep);

}  // namespace dunmarr
