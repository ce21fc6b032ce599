// Helper program of the Windows tests: another program holding a file open as
// an antivirus scan does (reading, sharing neither writes nor its deletion),
// for a given time. Usage: hold_file FILE MILLISECONDS READY
// READY is created once FILE is held. Exits with 0, or 2 when FILE cannot be
// opened.
#include <windows.h>  // before the headers that build on it

#include <shellapi.h>

#include <cwchar>

int main() {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (args == nullptr || count != 4) return 1;
    const HANDLE held = ::CreateFileW(args[1], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 2;
    const HANDLE ready =
        ::CreateFileW(args[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
    ::Sleep(static_cast<DWORD>(std::wcstoul(args[2], nullptr, 10)));
    ::CloseHandle(held);
    return 0;
}
