// Replacing the running executable on Windows: the running image cannot be
// overwritten or deleted, but it can be renamed within its volume. It is moved
// aside in its own folder, the new file is copied to its path, and the aside
// copy is deleted at a later start, once no process runs from it.
#include <windows.h>

#include <string>

#include "platform/executable.h"

namespace dunmarr::platform {

namespace {

std::error_code last_error() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

// "<name>." + unique part + ".old" next to the executable.
std::wstring aside_path(const std::filesystem::path& executable) {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return executable.native() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.QuadPart) + L".old";
}

}  // namespace

std::error_code replace_executable(const std::filesystem::path& executable,
                                   const std::filesystem::path& new_file) {
    const std::wstring aside = aside_path(executable);
    if (!::MoveFileExW(executable.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return last_error();
    if (!::CopyFileW(new_file.c_str(), executable.c_str(), TRUE)) {
        const std::error_code ec = last_error();
        // The old executable goes back to its path, so the launcher still starts.
        ::DeleteFileW(executable.c_str());
        ::MoveFileExW(aside.c_str(), executable.c_str(), MOVEFILE_WRITE_THROUGH);
        return ec;
    }
    // The copy reaches the disk before the launcher counts it as installed.
    const HANDLE copy = ::CreateFileW(executable.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy != INVALID_HANDLE_VALUE) {
        ::FlushFileBuffers(copy);
        ::CloseHandle(copy);
    }
    return {};
}

void remove_replaced_executables(const std::filesystem::path& executable) {
    const std::wstring pattern = executable.native() + L".*.old";
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::filesystem::path folder = executable.parent_path();
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Still running from it (another launcher process): deleted at a later start.
        ::DeleteFileW((folder / found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace dunmarr::platform
