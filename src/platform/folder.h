// An open folder, through which the entries below it are queried, created,
// renamed and removed without following links, and made durable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_info.h"

namespace dunmarr::platform {

// An open folder. Files below it are queried by their relative paths without
// the folder's own path being looked up again for each, and entries inside it
// are created, replaced and removed through it. The game folder is a
// boundary: what is created, written, renamed or removed through a Folder
// never follows a symbolic link (or junction) and never enters anything but a
// folder, so no entry inside it can send a write or a removal elsewhere. Each
// operation names entries relative to this folder and resolves them from its
// open handle, not from a path text, so a folder renamed or replaced by a link
// meanwhile is not followed either. Errors are the system's, or Refusal::Link
// when an entry is a link.
//
// On Windows, where another program holding a file open (an antivirus scan,
// the search indexer, a cloud-sync client) makes a rename or a removal fail,
// those are tried again about once a second for up to 30 seconds before the
// failure is returned (see held_by_another_program); `stop` ends the waiting.
class Folder {
  public:
    // Opens an existing folder; ec is set when it cannot be opened (missing,
    // no access, not a folder). Links in `path` itself are followed (the
    // folder is whatever the user chose).
    Folder(const std::filesystem::path& path, std::error_code& ec);
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The same answer as file_info(folder / relative): `relative` is UTF-8 with
    // "/" between its segments, none of them empty, "." or "..". Follows links
    // (a query only reads).
    FileInfo file_info(const std::string& relative, std::error_code& ec) const;

    // The folder at `relative` (one or more components, none of them ".", ".."
    // or empty) under this one, opened level by level. A level that is a link
    // is refused with Refusal::Link, one that is not a folder with the system's
    // "not a directory" error. With create, missing levels are created.
    Folder subfolder(const std::filesystem::path& relative, bool create, std::error_code& ec) const;

    // What the entry `name` is, without following a link: a link, a folder, a
    // pipe and so on all give regular = false. ec is set when it is missing.
    FileInfo entry_info(const std::filesystem::path& name, std::error_code& ec) const;

    // Renames the entry `from` to `to`, both in this folder, replacing an
    // existing `to` (a link named `to` is itself replaced, never followed).
    void rename(const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code& ec, std::stop_token stop = {}) const;

    // Moves the entry `from` of this folder to `to` in `target`, another open
    // folder on the same file system, replacing an existing `to` as rename
    // does (a link is moved or replaced as itself, never followed).
    void move_to(const std::filesystem::path& from, const Folder& target,
                 const std::filesystem::path& to, std::error_code& ec,
                 std::stop_token stop = {}) const;

    // Removes the entry `name` itself (a link, not what it points to); not a folder.
    void remove_file(const std::filesystem::path& name, std::error_code& ec,
                     std::stop_token stop = {}) const;

    // Removes the entry `name` and, when it is a folder, everything in it. Links
    // inside are removed as links; nothing outside the tree is touched. A
    // missing entry is the system's "no such file" error.
    void remove_tree(const std::filesystem::path& name, std::error_code& ec,
                     std::stop_token stop = {}) const;

    // Removes the folder `name` only when it is empty: one that holds anything
    // fails (the system's "not empty" error), a link or a file is refused
    // (Refusal::Link, "not a directory").
    void remove_empty_folder(const std::filesystem::path& name, std::error_code& ec,
                             std::stop_token stop = {}) const;

    // The names of the entries in this folder ("." and ".." left out), in
    // the order the system lists them.
    std::vector<std::filesystem::path> names(std::error_code& ec) const;

    // Waits until the folder's entries (names created, renamed, removed) are on
    // the storage device (fsync of the folder; nothing is needed on Windows,
    // whose file system journals names with the rename).
    void sync(std::error_code& ec) const;

    // Waits until every write so far on the folder's file system, by any file,
    // data and names alike, is on the storage device (syncfs). Where the system
    // has no such call for an unprivileged program (Windows: flushing a volume
    // needs administrator rights) it does nothing; see file_system_sync_available.
    void sync_file_system(std::error_code& ec) const;

    // Bytes the current user may still write on the folder's file system.
    std::uint64_t free_space(std::error_code& ec) const;

    // What names this folder whatever path spells it (a link, another case,
    // a mount elsewhere): POSIX its device and inode, Windows its volume's
    // serial number and its file ID. Stable while the folder exists; a folder
    // made anew gets another. Empty with ec set when the system cannot tell.
    std::string identity(std::error_code& ec) const;

    // The system handle (a descriptor on POSIX, a HANDLE on Windows).
    std::intptr_t handle() const { return handle_; }

  private:
    explicit Folder(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;   // the folder's descriptor or HANDLE
    std::filesystem::path path_;  // Windows: the folder's path, which each query joins
};

// Whether a failure comes from another program holding the file open (a
// sharing or lock violation on Windows; never on POSIX, where open files can
// be renamed and removed).
bool held_by_another_program(const std::error_code& ec);

// Whether Folder::sync_file_system makes earlier writes durable (Linux). Where
// it cannot (Windows), each written file is synced before it is trusted.
bool file_system_sync_available();

}  // namespace dunmarr::platform
