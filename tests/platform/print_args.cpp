// Helper program of the Windows platform tests: writes the arguments it was
// given (as the system splits its command line) and its current folder to the
// file named by its first argument, as UTF-16 with each item ended by U+0000,
// and exits with status 7.
#include <windows.h>  // before the headers that build on it

#include <shellapi.h>

#include <string>

int main() {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (args == nullptr || count < 2) return 1;
    std::wstring out;
    for (int i = 2; i < count; ++i) out.append(args[i]).push_back(L'\0');
    wchar_t folder[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, folder);
    out.append(folder, n).push_back(L'\0');
    const HANDLE f = ::CreateFileW(args[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 2;
    DWORD put = 0;
    ::WriteFile(f, out.data(), static_cast<DWORD>(out.size() * sizeof(wchar_t)), &put, nullptr);
    ::CloseHandle(f);
    return 7;
}
