/*
 * Opens a disk file and reads it either in sequence with read() or from a given offset with
 * read_at(). The constructor stores the handle only after its checks pass; on failure it sets ec
 * and leaves handle_ alone. The readers and the destructor take -1 as no open file. Since both
 * readers clear ec first, 0 bytes with a clear ec means the end of the file, or that no bytes were
 * asked for.
 */
#include <windows.h>

#include <algorithm>

#include "platform/refusal.h"
#include "platform/shared_read_file.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {
HANDLE native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
}  // namespace

SharedReadFile::SharedReadFile(const std::filesystem::path& plain, std::error_code& ec) {
    const std::filesystem::path path = win32::long_path(plain);
    // Full sharing: the game and other programs may read, write, rename and
    // delete the file while it is read.
    const HANDLE h = ::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = win32::last_error();
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // CreateFileW can open devices and pipes too, so its success does not prove a file on disk.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        ec = make_error_code(Refusal::NotRegular);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    ec.clear();
}

SharedReadFile::~SharedReadFile() {
    if (handle_ != -1) ::CloseHandle(native(handle_));
}

std::size_t SharedReadFile::read(void* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    DWORD got = 0;
    // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a caller wanting 3 GiB has
    // to call again.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(native(handle_), buffer, want, &got, nullptr)) {
        ec = win32::last_error();
        return 0;
    }
    return got;
}

std::size_t SharedReadFile::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                                   std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    OVERLAPPED at{};
    // The offset goes in as two halves: 0x100000010 becomes 0x10 here and 1 in OffsetHigh.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(native(handle_), buffer, want, &got, &at)) {
        // With an explicit offset, ReadFile reports the end of the file as this failure; returning
        // 0 with ec clear matches what read() gives there.
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        ec = win32::last_error();
        return 0;
    }
    return got;
}

}  // namespace dunmarr::platform
