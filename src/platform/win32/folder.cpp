// An open folder on Windows: a handle to the folder (shared for reading,
// writing and deleting, so the folder stays usable by others) and its path.
// Subfolders, renames and removals open each entry itself relative to its
// folder's handle and act through that handle, never through a path looked up
// again; a subfolder level that is a reparse point (a symbolic link or a
// junction) is refused with Refusal::Link.
// Renames and removals that another program's open handle blocks are tried
// again for a while (held.h).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/refusal.h"
#include "platform/win32/held.h"
#include "platform/win32/relative.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {

namespace fs = std::filesystem;

HANDLE native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t open_folder_handle(const fs::path& path, std::error_code& ec) {
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = win32::last_error();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        ec = win32::last_error();
        ::CloseHandle(h);
        return -1;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        ec = std::make_error_code(std::errc::not_a_directory);
        return -1;
    }
    ec.clear();
    return reinterpret_cast<std::intptr_t>(h);
}

// The attributes of the entry itself (a link is not followed); ec set when missing.
DWORD entry_attributes(const fs::path& path, std::error_code& ec) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        ec = win32::last_error();
        return INVALID_FILE_ATTRIBUTES;
    }
    ec.clear();
    return data.dwFileAttributes;
}

bool is_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The names in the open folder `listing` (opened for listing), read through
// its handle: no search pattern whose path the system would have to parse,
// whatever its length, and no second look-up of the path.
bool folder_names(HANDLE listing, std::vector<std::wstring>& names, std::error_code& ec) {
    alignas(8) unsigned char buffer[64 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;; kind = FileFullDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(listing, kind, buffer, sizeof buffer)) {
            if (::GetLastError() == ERROR_NO_MORE_FILES) return true;
            ec = win32::last_error();
            return false;
        }
        for (auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer);;
             entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(
                 reinterpret_cast<const unsigned char*>(entry) + entry->NextEntryOffset)) {
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(std::move(name));
            if (entry->NextEntryOffset == 0) break;
        }
    }
}

// A handle closed when it goes out of scope.
struct OwnedHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : h(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// The entry `name` of the open folder `parent` itself, shared with others for everything.
HANDLE open_entry(HANDLE parent, const std::wstring& name, ACCESS_MASK access) {
    return win32::open_relative(parent, name, access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                win32::kOpenExisting, win32::kForBackup);
}

// Marks the open entry for deletion (its name goes when the last handle to it
// closes), after taking a read-only mark off, which would refuse it.
bool dispose(HANDLE h, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // Through the same file opened again for the attributes alone: a file
        // one may delete but not change needs no more than DELETE otherwise.
        const OwnedHandle writable(::ReOpenFile(h, FILE_WRITE_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        FILE_BASIC_INFO basic{};  // times of zero stay as they are
        basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (writable.h != INVALID_HANDLE_VALUE)
            ::SetFileInformationByHandle(writable.h, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Removes the entry `name` of the open folder `parent`, and what is in it when
// it is a folder (a folder without `folders` is refused as one). Every entry
// is opened relative to its folder's handle, looked at and deleted through
// its own handle, so nothing is reached through a link or junction, even one
// swapped in meanwhile.
bool remove_entry(HANDLE parent, const std::wstring& name, std::error_code& ec,
                  std::stop_token stop, bool folders = true) {
    OwnedHandle entry;
    const bool opened = win32::retry_while_held(
        [&] {
            entry.h = open_entry(parent, name, DELETE);
            return entry.h != INVALID_HANDLE_VALUE;
        },
        stop);
    if (!opened) {
        ec = win32::last_error();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(entry.h, &info)) {
        ec = win32::last_error();
        return false;
    }
    const DWORD attributes = info.dwFileAttributes;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(attributes);
    if (folder && !folders) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    if (folder) {
        // The same folder, opened again for listing and as the root of its entries.
        const OwnedHandle listing(::ReOpenFile(entry.h, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        if (listing.h == INVALID_HANDLE_VALUE) {
            ec = win32::last_error();
            return false;
        }
        std::vector<std::wstring> names;
        if (!folder_names(listing.h, names, ec)) return false;
        for (const auto& child : names)
            if (!remove_entry(listing.h, child, ec, stop)) return false;
    }
    // Entries another program still holds are deleted once it lets go; until
    // then a folder is not empty.
    const auto held = [folder](DWORD error) {
        return win32::held_error(error) || (folder && error == ERROR_DIR_NOT_EMPTY);
    };
    if (!win32::retry_while_held([&] { return dispose(entry.h, attributes); }, stop, held)) {
        ec = win32::last_error();
        return false;
    }
    ec.clear();
    return true;
}

}  // namespace

Folder::Folder(const fs::path& plain, std::error_code& ec) {
    // Every entry is named by joining this, so no path below is held to 260 characters.
    const fs::path path = win32::long_path(plain);
    handle_ = open_folder_handle(path, ec);
    if (handle_ != -1) path_ = path;
}

Folder::~Folder() {
    if (handle_ != -1) ::CloseHandle(native(handle_));
}

std::string Folder::identity(std::error_code& ec) const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(native(handle_), &info)) {
        ec = win32::last_error();
        return {};
    }
    ec.clear();
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return "volume " + std::to_string(info.dwVolumeSerialNumber) + " file " +
           std::to_string(index);
}

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(native(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

Folder Folder::subfolder(const fs::path& relative, bool create, std::error_code& ec) const {
    ec.clear();
    // Level by level, each opened (or created) relative to the one above
    // through its handle, as itself: a link is seen, never followed.
    fs::path current = path_;
    HANDLE parent = native(handle_);
    OwnedHandle level;
    for (const auto& part : relative) {
        const std::wstring name = part.native();
        if (name.empty() || name == L"." || name == L".." || name == L"/" || name == L"\\") {
            ec = std::make_error_code(std::errc::invalid_argument);
            return Folder(-1);
        }
        constexpr ULONG kFolderOnly = 0x1;  // FILE_DIRECTORY_FILE
        OwnedHandle next(win32::open_relative(
            parent, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            create ? win32::kOpenOrCreate : win32::kOpenExisting, kFolderOnly | win32::kForBackup));
        if (next.h == INVALID_HANDLE_VALUE) {
            ec = ::GetLastError() == ERROR_DIRECTORY ? std::make_error_code(std::errc::not_a_directory)
                                                     : win32::last_error();
            return Folder(-1);
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(next.h, &info)) {
            ec = win32::last_error();
            return Folder(-1);
        }
        if (is_link(info.dwFileAttributes)) {
            ec = make_error_code(Refusal::Link);
            return Folder(-1);
        }
        std::swap(level.h, next.h);
        parent = level.h;
        current /= part;
    }
    if (level.h == INVALID_HANDLE_VALUE) {  // no level: this folder again
        Folder same(open_folder_handle(path_, ec));
        if (!ec) same.path_ = path_;
        return same;
    }
    Folder folder(reinterpret_cast<std::intptr_t>(level.h));
    level.h = INVALID_HANDLE_VALUE;  // the folder owns it now
    folder.path_ = current;
    return folder;
}

FileInfo Folder::file_info(const std::string& relative, std::error_code& ec) const {
    fs::path joined = path_;
    joined /= fs::path(std::u8string(relative.begin(), relative.end()));
    joined.make_preferred();
    return platform::file_info(joined, ec);
}

FileInfo Folder::entry_info(const fs::path& name, std::error_code& ec) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW((path_ / name).c_str(), GetFileExInfoStandard, &data)) {
        ec = win32::last_error();
        return {};
    }
    ec.clear();
    FileInfo info;
    info.regular =
        !(data.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
    info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    constexpr std::uint64_t k1970 = 116'444'736'000'000'000;  // 100 ns units from 1601
    info.modified = ticks > k1970 ? (ticks - k1970) * 100 : 0;
    return info;
}

void Folder::rename(const fs::path& from, const fs::path& to, std::error_code& ec,
                    std::stop_token stop) const {
    ec.clear();
    // A folder or a read-only file in the target's place is refused for good, not held.
    const auto held = [&](DWORD error) {
        if (!win32::held_error(error)) return false;
        if (error != ERROR_ACCESS_DENIED) return true;
        std::error_code missing;
        const DWORD attributes = entry_attributes(path_ / to, missing);
        return missing || !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    };
    // The entry is opened as itself relative to this folder's handle and
    // renamed through that handle into the same folder.
    const HANDLE folder = native(handle_);
    if (!win32::retry_while_held(
            [&] {
                const OwnedHandle source(open_entry(folder, from.native(), DELETE));
                return source.h != INVALID_HANDLE_VALUE &&
                       win32::rename_relative(source.h, folder, to.native(), true);
            },
            stop, held))
        ec = win32::last_error();
}

void Folder::move_to(const fs::path& from, const Folder& target, const fs::path& to,
                     std::error_code& ec, std::stop_token stop) const {
    ec.clear();
    // As rename, into the target folder's handle.
    const auto held = [&](DWORD error) {
        if (!win32::held_error(error)) return false;
        if (error != ERROR_ACCESS_DENIED) return true;
        std::error_code missing;
        const DWORD attributes = entry_attributes(target.path_ / to, missing);
        return missing || !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    };
    const HANDLE folder = native(handle_);
    const HANDLE into = native(target.handle_);
    if (!win32::retry_while_held(
            [&] {
                const OwnedHandle source(open_entry(folder, from.native(), DELETE));
                return source.h != INVALID_HANDLE_VALUE &&
                       win32::rename_relative(source.h, into, to.native(), true);
            },
            stop, held))
        ec = win32::last_error();
}

void Folder::remove_file(const fs::path& name, std::error_code& ec, std::stop_token stop) const {
    ec.clear();
    remove_entry(native(handle_), name.native(), ec, stop, false);
}

void Folder::remove_tree(const fs::path& name, std::error_code& ec, std::stop_token stop) const {
    ec.clear();
    remove_entry(native(handle_), name.native(), ec, stop);
}

void Folder::remove_empty_folder(const fs::path& name, std::error_code& ec,
                                 std::stop_token stop) const {
    ec.clear();
    OwnedHandle entry;
    const bool opened = win32::retry_while_held(
        [&] {
            entry.h = open_entry(native(handle_), name.native(), DELETE);
            return entry.h != INVALID_HANDLE_VALUE;
        },
        stop);
    if (!opened) {
        ec = win32::last_error();
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(entry.h, &info)) {
        ec = win32::last_error();
        return;
    }
    if (is_link(info.dwFileAttributes)) {
        ec = make_error_code(Refusal::Link);
        return;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return;
    }
    // A folder that is not empty fails at once (ERROR_DIR_NOT_EMPTY is not
    // waited for here): what is in it stays.
    if (!win32::retry_while_held([&] { return dispose(entry.h, info.dwFileAttributes); }, stop))
        ec = win32::last_error();
}

std::vector<fs::path> Folder::names(std::error_code& ec) const {
    ec.clear();
    std::vector<fs::path> names;
    // The same folder opened again, so that this handle keeps no listing position.
    const OwnedHandle listing(::ReOpenFile(native(handle_), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           FILE_FLAG_BACKUP_SEMANTICS));
    if (listing.h == INVALID_HANDLE_VALUE) {
        ec = win32::last_error();
        return names;
    }
    std::vector<std::wstring> wide;
    if (!folder_names(listing.h, wide, ec)) return names;
    names.reserve(wide.size());
    for (std::wstring& name : wide) names.emplace_back(std::move(name));
    return names;
}

void Folder::sync(std::error_code& ec) const {
    ec.clear();  // NTFS journals names with the rename itself
}

void Folder::sync_file_system(std::error_code& ec) const {
    ec.clear();  // each file is flushed when written instead
}

bool file_system_sync_available() { return false; }

std::uint64_t Folder::free_space(std::error_code& ec) const {
    ULARGE_INTEGER available{};
    std::wstring folder = path_.native();
    if (!folder.ends_with(L'\\')) folder += L'\\';  // as a share's path must
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
        ec = win32::last_error();
        return 0;
    }
    ec.clear();
    return available.QuadPart;
}

}  // namespace dunmarr::platform
