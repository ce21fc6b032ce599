// The per-user Uninstall key, written with the registry's wide functions.
#include <windows.h>  // before the headers that build on it

#include <algorithm>
#include <array>
#include <vector>

#include "platform/uninstall_entry.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {

std::wstring key_path(std::string_view key) {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + win32::to_wide(key);
}

std::error_code registry_error(LSTATUS status) {
    return {static_cast<int>(status), std::system_category()};
}

// A string value; nullopt when missing or not a string.
std::optional<std::wstring> read_string(HKEY key, const wchar_t* name) {
    // The first call only asks for the size in bytes, the second fetches the text. Should the
    // value grow in between, the second call fails and the result is nullopt.
    DWORD bytes = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // One element more than the reported size needs: "C:\G" is stored as 10 bytes with its
    // terminator, which gives 6 elements, or 12 bytes.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer.data());
}

// The registry wants the size in bytes with the terminating null included, hence the + 1: "1.0" is
// written as 8 bytes.
LSTATUS write_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LSTATUS write_number(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// Two locations name the same folder when they are equal but for case and a
// trailing separator, as Windows compares them.
bool same_location(const std::wstring& a, const std::filesystem::path& b) {
    // Stopping at three characters keeps the root of a drive whole: "C:\Games\" becomes
    // "C:\Games", but "C:\" stays as it is, since "C:" alone would mean something else.
    auto trim = [](std::wstring s) {
        while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
        return s;
    };
    return CompareStringOrdinal(trim(a).c_str(), -1, trim(b.native()).c_str(), -1, TRUE) ==
           CSTR_EQUAL;
}

// The local date as YYYYMMDD, such as 20270103: eight digits, and a ninth element for the
// terminator.
std::wstring today() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::array<wchar_t, 9> text{};
    swprintf(text.data(), text.size(), L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text.data();
}

}  // namespace

bool lists_installed_programs() { return true; }

// Creates the key or opens the one already there, then writes the values one after another. The
// first failure is the one returned, and the values written before it stay in the key.
std::error_code write_uninstall_entry(std::string_view key_name, const UninstallEntry& entry) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path(key_name).c_str(), 0, nullptr, 0,
                                     KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return registry_error(status);
    std::wstring date = today();
    // An entry rewritten for the same folder keeps its first install date; one that named another
    // folder, or whose date is not eight characters long, gets today's. Both values have to be
    // read before the writes below replace them.
    if (auto location = read_string(key, L"InstallLocation");
        location && same_location(*location, entry.install_location))
        if (auto kept = read_string(key, L"InstallDate"); kept && kept->size() == 8) date = *kept;
    // The quotes keep a path with spaces in one piece when the uninstall commands below are run as
    // command lines.
    const std::wstring program = L"\"" + entry.executable.native() + L"\"";
    // EstimatedSize is in KiB, rounded up: 1 byte and 1024 bytes both give 1, and 1025 bytes give
    // 2. The cap keeps a huge size from wrapping in the DWORD.
    const DWORD kib = static_cast<DWORD>(
        std::min<std::uint64_t>((entry.estimated_size_bytes + 1023) / 1024, MAXDWORD));
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"DisplayName", win32::to_wide(entry.display_name)},
        {L"DisplayIcon", entry.executable.native()},
        {L"DisplayVersion", win32::to_wide(entry.display_version)},
        {L"Publisher", win32::to_wide(entry.publisher)},
        {L"InstallLocation", entry.install_location.native()},
        {L"InstallDate", date},
        {L"UninstallString", program + L" --uninstall"},
        {L"QuietUninstallString", program + L" --uninstall --quiet"},
    };
    // Once status holds an error the remaining writes are skipped, here and for the numbers below,
    // but control still reaches RegCloseKey.
    for (const auto& [name, value] : strings)
        if (status == ERROR_SUCCESS) status = write_string(key, name, value);
    if (status == ERROR_SUCCESS) status = write_number(key, L"EstimatedSize", kib);
    if (status == ERROR_SUCCESS) status = write_number(key, L"NoModify", 1);
    if (status == ERROR_SUCCESS) status = write_number(key, L"NoRepair", 1);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::error_code{} : registry_error(status);
}

// A key that cannot be opened and a key without a readable InstallLocation both give nullopt, so
// callers cannot tell them apart.
std::optional<std::filesystem::path> uninstall_entry_location(std::string_view key_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path(key_name).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    auto location = read_string(key, L"InstallLocation");
    RegCloseKey(key);
    if (!location) return std::nullopt;
    return std::filesystem::path(*location);
}

std::error_code remove_uninstall_entry(std::string_view key_name,
                                       const std::filesystem::path& install_location) {
    const auto location = uninstall_entry_location(key_name);
    // The key is shared by every copy installed under this name, so it goes only when it names
    // this copy's folder. An entry that is missing or belongs to another folder counts as success,
    // with nothing deleted.
    if (!location || !same_location(location->native(), install_location)) return {};
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, key_path(key_name).c_str());
    // The key may have gone between the lookup above and the delete; that too leaves nothing to
    // remove.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
    return registry_error(status);
}

}  // namespace dunmarr::platform
