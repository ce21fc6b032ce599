// A stand-in for a program the launcher starts (the game, a new launcher):
// appends one line to the file named by STAND_IN_LOG, in UTF-8: its name, its
// arguments and its current folder, separated by "|". Then keeps running for
// STAND_IN_WAIT milliseconds, if that is set (a game that has started).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text, int size = -1) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
    if (size < 0 && !out.empty()) out.pop_back();  // the terminating NUL
    return out;
}

}  // namespace

int main() {
    wchar_t log[MAX_PATH];
    if (::GetEnvironmentVariableW(L"STAND_IN_LOG", log, MAX_PATH) == 0) return 1;
    wchar_t module[MAX_PATH];
    const DWORD module_size = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    wchar_t folder[MAX_PATH];
    const DWORD folder_size = ::GetCurrentDirectoryW(MAX_PATH, folder);

    std::string line = utf8(module, static_cast<int>(module_size));
    line = line.substr(line.find_last_of('\\') + 1) + "|" + utf8(::GetCommandLineW()) + "|" +
           utf8(folder, static_cast<int>(folder_size)) + "\n";
    const HANDLE f = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 2;
    DWORD put = 0;
    ::WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    ::CloseHandle(f);
    wchar_t wait[16];
    if (::GetEnvironmentVariableW(L"STAND_IN_WAIT", wait, 16) > 0) ::Sleep(std::wcstoul(wait, nullptr, 10));
    return 0;
}
