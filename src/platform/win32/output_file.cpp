/*
 * Writes files through native handles, opened either by path or by name relative to an open
 * Folder's handle. Both ways end in prepare_output, which checks the handle and places it before
 * the object takes it over. A handle_ of -1 means no open file, and reading, writing, sizing and
 * syncing then report bad_file_descriptor. write() goes on from the file position, while write_at
 * and read_at carry their own offset in each call.
 */
#include <windows.h>

#include <algorithm>

#include "platform/folder.h"
#include "platform/output_file.h"
#include "platform/refusal.h"
#include "platform/win32/relative.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {
HANDLE native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Others may read the file meanwhile, and rename or delete it (as on Linux).
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

// Only Update asks for read access, so read_at on a file opened in another mode fails with access
// denied.
DWORD access_for(OutputFile::Mode mode) {
    return mode == OutputFile::Mode::Update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
}

// The entry `name` of an open folder, opened through the folder's handle (a
// path is never looked up again, however long and wherever the folder is
// now): created when missing except for Update, a link opened as itself.
HANDLE open_in_folder(HANDLE folder, const std::filesystem::path& name, OutputFile::Mode mode,
                      std::error_code& ec) {
    const HANDLE h =
        win32::open_relative(folder, name.native(), access_for(mode), kShare,
                             mode == OutputFile::Mode::Update ? win32::kOpenExisting
                                                              : win32::kOpenOrCreate,
                             win32::kNotAFolder);
    if (h == INVALID_HANDLE_VALUE) ec = win32::last_error();
    return h;
}

// Takes an opened file: refuses anything but a regular file (and a link),
// then truncates or moves to the end.
std::intptr_t prepare_output(HANDLE h, OutputFile::Mode mode, std::error_code& ec) {
    const bool update = mode == OutputFile::Mode::Update;
    BY_HANDLE_FILE_INFORMATION info{};
    std::error_code refused;
    // A failed query counts as not regular too. The directory test comes before the link test, so
    // a junction, which has both attributes, is reported as NotRegular.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        refused = make_error_code(Refusal::NotRegular);
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        refused = make_error_code(Refusal::Link);
    if (refused) {
        ::CloseHandle(h);
        ec = refused;
        return -1;
    }
    // A freshly opened handle stands at offset 0, so SetEndOfFile empties the file. This comes
    // after the checks so that a refused file keeps its content.
    const bool placed =
        update || mode == OutputFile::Mode::Append
            ? ::SetFilePointer(h, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER ||
                  ::GetLastError() == NO_ERROR
            : ::SetEndOfFile(h) != 0;
    if (!placed) {
        // Read before CloseHandle, which may overwrite the last error.
        ec = win32::last_error();
        ::CloseHandle(h);
        return -1;
    }
    ec.clear();
    return reinterpret_cast<std::intptr_t>(h);
}

// Opens `path` (creating it when missing, except for Update) without
// truncating, then as prepare_output.
std::intptr_t open_output(const std::filesystem::path& path, OutputFile::Mode mode,
                          std::error_code& ec) {
    const HANDLE h = ::CreateFileW(path.c_str(), access_for(mode), kShare, nullptr,
                                   mode == OutputFile::Mode::Update ? OPEN_EXISTING : OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = win32::last_error();
        return -1;
    }
    return prepare_output(h, mode, ec);
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path, Mode mode, std::error_code& ec) {
    handle_ = open_output(win32::long_path(path), mode, ec);
}

OutputFile::OutputFile(const Folder& folder, const std::filesystem::path& name, Mode mode,
                       std::error_code& ec) {
    const HANDLE h = open_in_folder(native(folder.handle()), name, mode, ec);
    // A failed open has already set ec. prepare_output owns the handle it is given and closes it
    // when it refuses.
    if (h != INVALID_HANDLE_VALUE) handle_ = prepare_output(h, mode, ec);
}

void OutputFile::sync(std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    if (!::FlushFileBuffers(native(handle_))) ec = win32::last_error();
}

void OutputFile::start_writeback() {}  // FlushFileBuffers alone, and it waits

void OutputFile::set_permissions(std::filesystem::perms, std::error_code& ec) {
    ec.clear();  // Windows files have no permission bits
}

// An error on closing is lost here; a caller that needs it calls close first.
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
        // WriteFile takes a 32-bit count, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
        // is written as 1, 1 and 0.5. After a failure the earlier pieces stay in the file.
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

namespace {
// Splits the offset into its 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}
std::error_code bad_handle() {
    return std::make_error_code(std::errc::bad_file_descriptor);
}
}  // namespace

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size,
                          std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) return void(ec = bad_handle());
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD put = 0;
        // On a synchronous handle, such as open_output's, this call also moves the file position,
        // so a later write() goes on from the end of this piece.
        OVERLAPPED where = at(offset);
        if (!::WriteFile(native(handle_), p, chunk, &put, &where)) {
            ec = win32::last_error();
            return;
        }
        p += put;
        offset += put;
        size -= put;
    }
}

std::size_t OutputFile::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                                std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) return ec = bad_handle(), 0;
    char* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        DWORD n = 0;
        OVERLAPPED where = at(offset + got);
        if (!::ReadFile(native(handle_), p + got, chunk, &n, &where)) {
            // With an explicit offset, reading at the end of the file fails with this error, which
            // is no failure here. Asked for 10 bytes at offset 5 of an 8-byte file, the first pass
            // gets 3, the second ends here, and 3 is returned.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            ec = win32::last_error();
            return 0;
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

// Sets the length without moving the file position, so write() goes on from where it was, even if
// that is now past the end.
void OutputFile::resize(std::uint64_t size, std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) return void(ec = bad_handle());
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(native(handle_), FileEndOfFileInfo, &end, sizeof end))
        ec = win32::last_error();
}

std::uint64_t OutputFile::size(std::error_code& ec) const {
    ec.clear();
    if (handle_ == -1) return ec = bad_handle(), 0;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(native(handle_), &size)) {
        ec = win32::last_error();
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

void OutputFile::close(std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) return;
    const HANDLE h = native(handle_);
    // Forgotten before closing, so that neither a second close nor the destructor closes the
    // handle again, even when CloseHandle fails.
    handle_ = -1;
    if (!::CloseHandle(h)) ec = win32::last_error();
}

}  // namespace dunmarr::platform
