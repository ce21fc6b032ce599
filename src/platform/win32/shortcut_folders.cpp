// Where shell links go: the Start menu's programs folder and the desktop, from
// the known folders of the signed-in user.
#include <windows.h>  // before the headers that build on it

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/product.h"
#include "platform/shortcut_folders.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<fs::path> folder;
    if (SUCCEEDED(result) && path != nullptr && path[0] != L'\0') folder = fs::path(path);
    ::CoTaskMemFree(path);  // also when the call failed
    return folder;
}

}  // namespace

ShortcutFolders shortcut_folders() {
    ShortcutFolders folders;
    folders.kind = ShortcutKind::ShellLink;
    if (auto roaming = known_folder(FOLDERID_RoamingAppData))
        folders.menu = *roaming / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs";
    if (auto desktop = known_folder(FOLDERID_Desktop)) {
        std::error_code ec;
        if (fs::is_directory(*desktop, ec)) folders.desktop = std::move(desktop);
    }
    return folders;
}

std::optional<fs::path> user_state_folder() {
    auto local = known_folder(FOLDERID_LocalAppData);
    if (!local) return std::nullopt;
    return *local / win32::to_wide(product::kName);
}

}  // namespace dunmarr::platform
