/*
 * Opens and renames entries through ntdll calls that take a folder handle and a name with an
 * explicit length. Both functions reject an overlong name first, then pass the call's status to
 * failed(), which turns an error into the thread's last error. Callers can therefore use
 * GetLastError() as after a Win32 call.
 */
#include "platform/win32/relative.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace dunmarr::platform::win32 {

namespace {

// Borrows the characters of `text`, so they must outlive the result. The length field is 16 bits:
// 32,767 characters give 65,534 bytes, while 32,768 would wrap to 0, so callers check the size
// first.
UNICODE_STRING counted(std::wstring_view text) {
    const auto bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    return {bytes, bytes, const_cast<PWSTR>(text.data())};
}

// Negative statuses are warnings and errors; on success the last error is left as it was.
bool failed(NTSTATUS status) {
    if (status >= 0) return false;
    ::SetLastError(::RtlNtStatusToDosError(status));
    return true;
}

}  // namespace

HANDLE open_relative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, DWORD share,
                     ULONG disposition, ULONG options) {
    if (name.size() > 0x7fff) {  // a counted name holds at most 32,767 characters
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING object_name = counted(name);
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof(attributes);
    attributes.RootDirectory = folder;
    attributes.ObjectName = &object_name;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;  // as names are found on Windows
    IO_STATUS_BLOCK status{};
    HANDLE h = INVALID_HANDLE_VALUE;
    // Synchronous mode requires SYNCHRONIZE access, hence its addition to the caller's `access`
    // below.
    constexpr ULONG kSynchronous = 0x20;             // FILE_SYNCHRONOUS_IO_NONALERT
    constexpr ULONG kReparsePointItself = 0x00200000;  // FILE_OPEN_REPARSE_POINT
    if (failed(::NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes,
                              &status, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                              options | kSynchronous | kReparsePointItself, nullptr, 0)))
        return INVALID_HANDLE_VALUE;
    return h;
}

bool rename_relative(HANDLE entry, HANDLE folder, std::wstring_view name, bool replace) {
    // FILE_RENAME_INFORMATION with the new name relative to RootDirectory.
    // Called in ntdll itself: SetFileInformationByHandle takes the name for a
    // path of its own in some implementations (Wine's makes it absolute).
    const std::size_t offset = offsetof(FILE_RENAME_INFO, FileName);
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    // 0xfffe bytes is 32,767 characters, the same limit as in open_relative.
    if (bytes > 0xfffe) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Zero-filled, with room for a terminator that FileNameLength leaves out: a 5-character name
    // has length 10 and takes 12 bytes after `offset`.
    std::vector<std::byte> buffer(offset + bytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    IO_STATUS_BLOCK status{};
    return !failed(::NtSetInformationFile(entry, &status, info, static_cast<ULONG>(buffer.size()),
                                          FileRenameInformation));
}

}  // namespace dunmarr::platform::win32
