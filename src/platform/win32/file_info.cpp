/*
 * Tells whether a path leads to a regular file, and gives its size and time of last write. The
 * attributes are first asked for by path, without opening anything, which is enough for a plain
 * entry. A reparse point is opened instead, and its target is asked through the handle. Both
 * routes end in info_of, which joins the system's split 32-bit fields into one FileInfo.
 */
#include <windows.h>

#include "platform/file_info.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {

// FILETIME counts 100 ns since 1601-01-01 UTC; this many of them lie before 1970.
constexpr std::uint64_t kTicksBefore1970 = 116'444'736'000'000'000;
constexpr std::uint64_t kTicksMax = UINT64_MAX / 100;

// Nanoseconds since 1970: 0 before 1970, the largest value past what 64 bits hold.
std::uint64_t nanoseconds_since_1970(const FILETIME& t) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    // Checked before subtracting, since the unsigned difference would wrap. One second past 1970
    // leaves 10,000,000 ticks, which become 1,000,000,000 ns.
    if (ticks < kTicksBefore1970) return 0;
    const std::uint64_t since = ticks - kTicksBefore1970;
    return since > kTicksMax ? UINT64_MAX : since * 100;
}

FileInfo info_of(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& modified) {
    // A folder or device is not an error: the caller gets a default FileInfo while ec stays clear.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return {};
    return {.regular = true,
            .size = (static_cast<std::uint64_t>(size_high) << 32) | size_low,
            .modified = nanoseconds_since_1970(modified)};
}

}  // namespace

FileInfo file_info(const std::filesystem::path& plain, std::error_code& ec) {
    const std::filesystem::path path = win32::long_path(plain);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        ec = win32::last_error();
        return {};
    }
    ec.clear();
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return info_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                       data.ftLastWriteTime);

    // A link: the answer is about its target, read through a handle that follows it.
    const HANDLE h =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = win32::last_error();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION by_handle{};
    const bool ok = ::GetFileInformationByHandle(h, &by_handle);
    // Read before CloseHandle, which may replace the thread's last error.
    if (!ok) ec = win32::last_error();
    ::CloseHandle(h);
    if (!ok) return {};
    return info_of(by_handle.dwFileAttributes, by_handle.nFileSizeHigh, by_handle.nFileSizeLow,
                   by_handle.ftLastWriteTime);
}

}  // namespace dunmarr::platform
