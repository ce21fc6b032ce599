// Replacing the running executable on Windows: the running image cannot be
// overwritten or deleted, but it can be renamed within its volume. The new
// file is first copied next to the executable and flushed; then the running
// image is moved aside in its own folder and the copy is renamed to the
// executable's path. The aside image is deleted at a later start, once no
// process runs from it. Each rename waits for programs that hold the file for
// a moment (held.h), and a failure after the running image was moved aside
// puts it back, so the path always ends up holding a whole launcher.
#include <windows.h>

#include <string>

#include "platform/executable.h"
#include "platform/win32/held.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {

// "<name>." + unique part + ".old" next to the executable.
std::wstring aside_path(const std::filesystem::path& executable) {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return executable.native() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.QuadPart) + L".old";
}

bool move(const std::wstring& from, const std::wstring& to, std::stop_token stop) {
    return win32::retry_while_held(
        [&] { return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0; },
        stop);
}

// A copy of `from` at `to` (replacing it) whose data is on the disk.
std::error_code copy_flushed(const std::wstring& from, const std::wstring& to) {
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return win32::last_error();
    // A scanner may be reading the new executable meanwhile.
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!win32::retry_while_held(
            [&] {
                copy = ::CreateFileW(to.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                return copy != INVALID_HANDLE_VALUE;
            },
            {}))
        return win32::last_error();
    std::error_code ec;
    if (!::FlushFileBuffers(copy)) ec = win32::last_error();
    if (!::CloseHandle(copy) && !ec) ec = win32::last_error();
    return ec;
}

}  // namespace

std::error_code replace_executable(const std::filesystem::path& plain_executable,
                                   const std::filesystem::path& new_file, std::stop_token stop) {
    const std::filesystem::path executable = win32::long_path(plain_executable);
    const std::wstring& target = executable.native();
    const std::wstring staged = target + L".new";
    const std::wstring aside = aside_path(executable);

    // Nothing is moved until the whole new launcher is on the disk beside the old one.
    if (auto ec = copy_flushed(win32::long_path(new_file).native(), staged)) {
        ::DeleteFileW(staged.c_str());
        return ec;
    }
    if (!move(target, aside, stop)) {
        const std::error_code ec = win32::last_error();
        ::DeleteFileW(staged.c_str());
        return ec;
    }
    if (move(staged, target, stop)) return {};

    // The old launcher goes back to its path, so the launcher still starts;
    // this is not abandoned on a stop request. Should the rename back fail
    // too, a copy of the old image takes its place.
    const std::error_code ec = win32::last_error();
    if (!move(aside, target, {}))
        if (auto lost = copy_flushed(aside, target)) return lost;
    ::DeleteFileW(staged.c_str());
    return ec;
}

void remove_replaced_executables(const std::filesystem::path& plain_executable) {
    const std::filesystem::path executable = win32::long_path(plain_executable);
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
