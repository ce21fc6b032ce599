/*
 * Asks Windows for the user's interface languages and returns their names in UTF-8, in the
 * system's order. A failed call gives an empty list, not an error.
 */
#include <windows.h>

#include "platform/preferred_languages.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

std::vector<std::string> preferred_ui_languages() {
    std::vector<std::string> languages;
    ULONG count = 0;
    ULONG size = 0;
    // Without a buffer the call only reports the size needed, in characters.
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return languages;
    std::wstring buffer(size, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size))
        return languages;
    // A list of null-terminated names ended by an empty one.
    for (std::size_t start = 0; start < buffer.size();) {
        const std::size_t end = buffer.find(L'\0', start);
        // "de-DE\0en-US\0\0" gives names at 0 and 6, then stops at 12, where end == start.
        if (end == start || end == std::wstring::npos) break;
        if (auto name = win32::to_utf8(std::wstring_view(buffer).substr(start, end - start)))
            languages.push_back(*name);
        start = end + 1;
    }
    return languages;
}

}  // namespace dunmarr::platform
