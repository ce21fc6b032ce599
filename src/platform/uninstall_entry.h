// The launcher's entry in the system's list of installed programs (Windows:
// "Apps & features", read from the per-user Uninstall key of the registry).
// Linux desktops keep no such list; there these do nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dunmarr::platform {

// Whether the system keeps such a list (Windows: yes; Linux: no).
bool lists_installed_programs();

struct UninstallEntry {
    std::string display_name;     // UTF-8
    std::string display_version;  // UTF-8
    std::string publisher;        // UTF-8
    // The installed launcher: its icon, and the program the uninstall
    // commands start ("<executable>" --uninstall, and with --quiet).
    std::filesystem::path executable;
    std::filesystem::path install_location;
    std::uint64_t estimated_size_bytes = 0;
};

// Writes HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<key>:
// DisplayName, DisplayIcon, DisplayVersion, Publisher, InstallLocation,
// InstallDate (today as YYYYMMDD, or the date already there when the entry
// names the same location), EstimatedSize (KiB), NoModify, NoRepair,
// UninstallString and QuietUninstallString.
std::error_code write_uninstall_entry(std::string_view key, const UninstallEntry& entry);

// The InstallLocation of that entry; nullopt when there is none.
std::optional<std::filesystem::path> uninstall_entry_location(std::string_view key);

// Deletes that entry, but only when it names `install_location`: the entry of
// another game folder's launcher stays. No entry is fine.
std::error_code remove_uninstall_entry(std::string_view key,
                                       const std::filesystem::path& install_location);

}  // namespace dunmarr::platform
