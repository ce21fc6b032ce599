#include <windows.h>

#include <algorithm>

#include "platform.h"
#include "win32/wide.h"

namespace dunmarr::platform {

namespace {
HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path, Mode mode, std::error_code& ec) {
    // Others may read the file meanwhile, and rename or delete it (as on Linux).
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, mode == Mode::Append ? OPEN_ALWAYS : CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = win32::last_error();
        return;
    }
    if (mode == Mode::Append && ::SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        ::GetLastError() != NO_ERROR) {
        ec = win32::last_error();
        ::CloseHandle(h);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    ec.clear();
}

OutputFile::~OutputFile() {
    if (handle_ != -1) ::CloseHandle(native(handle_));
}

void OutputFile::write(const void* data, std::size_t size, std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(native(handle_), p, chunk, &put, nullptr)) {
            ec = win32::last_error();
            return;
        }
        p += put;
        size -= put;
    }
}

void OutputFile::close(std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) return;
    const HANDLE h = native(handle_);
    handle_ = -1;
    if (!::CloseHandle(h)) ec = win32::last_error();
}

}  // namespace dunmarr::platform
