#include <windows.h>  // before the headers that build on it

#include <shellapi.h>
#include <winhttp.h>

#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/install_location.h"
#include "platform/system_proxy.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {

// Windows accepts both slashes as separators.
bool is_separator(char c) { return c == '\\' || c == '/'; }

std::wstring ascii_to_wide(const char* text) {
    std::wstring out;
    for (; *text != '\0'; ++text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return out;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int in = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<OsString> env_raw(const char* name) {
    const std::wstring wide_name = ascii_to_wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                  static_cast<DWORD>(value.size()));
        if (n == 0) {
            // Set but empty, or not set at all.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return OsString();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n counts the terminating null here
    }
}

std::optional<std::string> env_unicode(const char* name) {
    auto value = env_raw(name);
    if (!value) return std::nullopt;
    return win32::to_utf8(*value);
}

std::vector<OsString> raw_arguments(int, char**) {
    std::vector<OsString> args;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr) return args;
    for (int i = 0; i < count; ++i) args.emplace_back(list[i]);
    ::LocalFree(list);
    return args;
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;  // longer than any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path default_install_location(const std::string& product_name) {
    OsString drive = L"C:";
    if (auto value = env_raw("SystemDrive"); value && !value->empty()) drive = *value;
    return std::filesystem::path(drive + L"\\") / L"Games" / win32::to_wide(product_name);
}

// Absolute on Windows: a drive letter with a root ("C:\", "C:/"), a share
// ("\\server\share"), or a device or verbatim path ("\\?\C:\…", "\\.\pipe\…").
// "\games" (the current drive's root) and "C:games" (relative to that drive's
// current folder) are not.
bool is_absolute_path_text(const std::string& text) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (text.size() >= 3 && letter(text[0]) && text[1] == ':' && is_separator(text[2])) return true;
    if (text.size() < 3 || !is_separator(text[0]) || !is_separator(text[1])) return false;
    // "\\?\" and "\\.\" followed by something.
    if ((text[2] == '?' || text[2] == '.') && text.size() > 4 && is_separator(text[3])) return true;
    // "\\server\share": a server name, one separator, a share name.
    std::size_t i = 2;
    const std::size_t server = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i == server || i == text.size()) return false;
    ++i;
    return i < text.size() && !is_separator(text[i]);
}

std::optional<SystemProxySetting> system_proxy_setting() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    const auto text = [](LPWSTR wide) {
        std::string utf8;
        if (wide != nullptr) utf8 = win32::to_utf8(wide).value_or("");
        ::GlobalFree(wide);  // also for a null pointer
        return utf8;
    };
    SystemProxySetting setting{text(config.lpszProxy), text(config.lpszProxyBypass)};
    ::GlobalFree(config.lpszAutoConfigUrl);
    if (setting.proxy.empty()) return std::nullopt;
    return setting;
}

}  // namespace dunmarr::platform
