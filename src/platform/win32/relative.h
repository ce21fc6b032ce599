// Entries opened and renamed relative to an open folder's handle: the folder's
// path is never looked up again (however long, wherever the folder is now),
// and a link or junction is opened as itself, never followed.
#pragma once

#include <windows.h>

#include <string_view>

namespace dunmarr::platform::win32 {

// NtCreateFile's dispositions and options used here.
inline constexpr ULONG kOpenExisting = 1;        // FILE_OPEN
inline constexpr ULONG kOpenOrCreate = 3;        // FILE_OPEN_IF
inline constexpr ULONG kNotAFolder = 0x40;       // FILE_NON_DIRECTORY_FILE
inline constexpr ULONG kForBackup = 0x4000;      // FILE_OPEN_FOR_BACKUP_INTENT (folders too)

// Opens the entry `name` (one component) of the open folder `folder` with
// `access` (synchronous, and always able to read its attributes), `share`,
// `disposition` and further `options`. On failure returns
// INVALID_HANDLE_VALUE with the system's error as the thread's last error.
HANDLE open_relative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, DWORD share,
                     ULONG disposition, ULONG options);

// Gives the open entry `entry` (opened with DELETE) the name `name` in the
// open folder `folder`, replacing an entry of that name (itself, a link is
// not followed) when `replace`. False with the thread's last error set on
// failure.
bool rename_relative(HANDLE entry, HANDLE folder, std::wstring_view name, bool replace);

}  // namespace dunmarr::platform::win32
