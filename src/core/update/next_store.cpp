/*
 * Keeps files in one folder under names made from their content's hash, and later checks them and
 * moves them into the game folder. No state outlives a call: the folder is opened afresh from the
 * game folder, so the disk alone says what is stored. Moving takes a file out for good, while
 * pruning clears whatever a given set of hashes does not name and then the folder itself once it
 * is empty.
 */
#include "core/update/next_store.h"

#include <algorithm>

#include "core/base/constants.h"
#include "core/files/file_metadata.h"
#include "core/files/hash.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

// Goes through char8_t so that the bytes are read as UTF-8; a path built from plain char would be
// read in the platform's narrow encoding, which on Windows is often another.
fs::path name_path(std::string_view name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

std::string name_text(const fs::path& name) {
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
}

bool is_hash(std::string_view name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

std::optional<platform::Folder> open_store(const fs::path& game_dir, bool create) {
    std::error_code ec;
    const platform::Folder root(game_dir, ec);
    if (ec) return std::nullopt;
    platform::Folder store = root.subfolder(name_path(kNextStoreFolder), create, ec);
    if (ec) return std::nullopt;
    return store;
}

std::optional<std::uint64_t> stored_size(const fs::path& game_dir, std::string_view hash) {
    const auto store = open_store(game_dir, false);
    if (!store) return std::nullopt;
    std::error_code ec;
    const platform::FileInfo info = store->entry_info(name_path(hash), ec);
    if (ec || !info.regular) return std::nullopt;
    return info.size;
}

std::uint64_t store_bytes(const fs::path& game_dir) {
    const auto store = open_store(game_dir, false);
    if (!store) return 0;
    std::error_code ec;
    std::uint64_t total = 0;
    // An entry that cannot be looked at is left out of the total instead of ending the count,
    // which is why it has an error code of its own.
    for (const fs::path& name : store->names(ec)) {
        std::error_code info_ec;
        const platform::FileInfo info = store->entry_info(name, info_ec);
        if (!info_ec && info.regular) total += info.size;
    }
    return total;
}

StoreResult move_from_store(const fs::path& game_dir, const ManifestFile& entry,
                            TargetFolders& folders, std::stop_token stop) {
    const auto store = open_store(game_dir, false);
    if (!store) return StoreFallback{"the store of files fetched ahead is gone"};
    const fs::path name = name_path(entry.hash);
    std::error_code ec;
    const platform::FileInfo info = store->entry_info(name, ec);
    // Two entries may have the same content: the first call moves the one stored file away, and
    // the second finds nothing here. That is no trouble worth a line, hence the empty reason.
    if (ec && ec == std::errc::no_such_file_or_directory) return StoreFallback{};
    if (ec || !info.regular) return StoreFallback{"it is not a file in the store"};
    // Checked before use: a file changed or cut short since it was fetched is fetched again.
    auto hashed = hash_file(game_dir / name_path(kNextStoreFolder) / name, kWholeFile, stop);
    // A stop has to be told apart before the test below, which takes a failed hash for damage and
    // would delete a good file.
    if (!hashed && hashed.error() == std::errc::operation_canceled) return UpdateError::Paused{};
    if (!hashed || info.size != entry.size || hashed->finish_hex() != entry.hash) {
        store->remove_file(name, ec);
        return StoreFallback{"its copy in the store was damaged"};
    }
    auto folder = folders.folder_of(entry.path);
    if (!folder) return std::move(folder).error();
    // For "data/a.pak" rfind gives 4 and the leaf starts at 5, "a.pak". Without a slash rfind
    // gives npos, and npos + 1 wraps to 0, so the whole path is the leaf.
    const std::string_view leaf = std::string_view(entry.path).substr(entry.path.rfind('/') + 1);
    store->move_to(name, **folder, name_path(leaf), ec, stop);
    if (ec) return StoreFallback{"it could not be moved from the store: " + ec.message()};
    // Read from the new place after the move, because complete_release compares a record's size
    // and time with the file there for equality.
    auto moved = read_file_metadata(**folder, std::string(leaf));
    if (!moved) return UpdateError::Io{game_file_path(game_dir, entry.path), moved.error()};
    return FileRecord{entry.hash, moved->size, moved->modified};
}

void prune_store(const fs::path& game_dir, const StoreKeep& keep) {
    std::error_code ec;
    const platform::Folder root(game_dir, ec);
    if (ec) return;
    const fs::path store_name = name_path(kNextStoreFolder);
    const platform::Folder store = root.subfolder(store_name, false, ec);
    if (ec == std::errc::no_such_file_or_directory) return;  // no store
    if (ec) {
        // Anything else of that name (a file, a link) is the launcher's too:
        // it goes, a link as itself.
        root.remove_file(store_name, ec);
        return;
    }
    bool left = false;
    for (const fs::path& name : store.names(ec)) {
        std::string text = name_text(name);
        // A partial file is judged by the hash it is to have, so "<hash>.part" stays as long as
        // that hash is in `keep`.
        if (text.ends_with(kPartSuffix)) text.resize(text.size() - kPartSuffix.size());
        if (is_hash(text) && keep.contains(text)) {
            left = true;
            continue;
        }
        std::error_code removed;
        store.remove_tree(name, removed);
        // What could not be removed counts as left, so the folder is not taken away under it.
        if (removed) left = true;
    }
    if (!left) root.remove_empty_folder(store_name, ec);
}

}  // namespace dunmarr
