/*
 * Converts text between UTF-8 and UTF-16 and brings paths into the long form. Both conversions
 * call the system twice, first for the length and then to fill a string of that size. Lengths are
 * passed explicitly, so no terminator is needed or counted.
 */
#include "platform/win32/wide.h"

#include <climits>

namespace dunmarr::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
    // The system takes the length as an int and rejects 0. Text too long for that gives an empty
    // string, just as empty text does.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int in = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
    return out;
}

std::filesystem::path long_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\") || text.empty())
        return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()),
                                           full.data(), nullptr);
        if (n == 0) return path;  // the system's own error follows from the plain path
        // When the path fits, n leaves out the null; otherwise it is the size needed with the
        // null. A result of 300 characters first returns 301, and the second round, with 301,
        // returns 300.
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::optional<std::string> to_utf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    if (wide.size() > INT_MAX) return std::nullopt;
    const int in = static_cast<int>(wide.size());
    // The flag makes an unpaired surrogate fail the call instead of being replaced.
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, out.data(), n, nullptr,
                          nullptr);
    return out;
}

}  // namespace dunmarr::platform::win32
