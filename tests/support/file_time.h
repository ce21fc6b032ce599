// Last-write times at the file system's own precision, in nanoseconds since
// 1970-01-01 UTC. GCC 12's std::filesystem::last_write_time reads and sets
// whole seconds with mingw-w64, so the tests go to the system directly.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/file_info.h"

inline std::uint64_t modified_ns(const std::filesystem::path& path) {
    std::error_code ec;
    const auto info = dunmarr::platform::file_info(path, ec);
    if (ec) throw std::system_error(ec, "file_info");
    return info.modified;
}

// Sets the last-write time; ns may be negative (before 1970). Windows keeps
// 100 ns steps.
inline void set_modified_ns(const std::filesystem::path& path, std::int64_t ns) {
#ifdef _WIN32
    const std::int64_t ticks = 116'444'736'000'000'000 + ns / 100;  // since 1601
    const FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool ok = file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, nullptr, &time);
    const std::error_code ec(static_cast<int>(::GetLastError()), std::system_category());
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (!ok) throw std::system_error(ec, "SetFileTime");
#else
    std::int64_t seconds = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    if (rest < 0) --seconds, rest += 1'000'000'000;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(seconds), static_cast<long>(rest)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "utimensat");
#endif
}
