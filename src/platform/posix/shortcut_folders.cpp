// Where desktop entries go, by the XDG base directory and user directory rules.
#include <fstream>
#include <string>

#include "platform/environment.h"
#include "platform/product.h"
#include "platform/shortcut_folders.h"

namespace dunmarr::platform {

namespace {

namespace fs = std::filesystem;

// An environment variable holding an absolute path; relative values are ignored.
std::optional<fs::path> absolute_env(const char* name) {
    auto value = env_raw(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return fs::path(*value);
}

// XDG_DESKTOP_DIR from user-dirs.dirs: lines of the form
// XDG_DESKTOP_DIR="$HOME/Desktop" or XDG_DESKTOP_DIR="/absolute/path".
std::optional<fs::path> desktop_from_user_dirs(const fs::path& config, const fs::path& home) {
    std::ifstream in(config / "user-dirs.dirs");
    std::optional<fs::path> found;
    for (std::string line; std::getline(in, line);) {
        constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
        if (!line.starts_with(key) || !line.ends_with('"') || line.size() < key.size() + 1)
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Backslash escapes of the shell's double quotes.
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        if (unescaped.starts_with("$HOME")) {
            std::string rest = unescaped.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            found = rest.empty() ? home : home / rest;
        } else if (!unescaped.empty() && unescaped.front() == '/') {
            found = fs::path(unescaped);
        }
    }
    return found;
}

}  // namespace

ShortcutFolders shortcut_folders() {
    ShortcutFolders folders{ShortcutKind::DesktopEntry, std::nullopt, std::nullopt, std::nullopt};
    const std::optional<fs::path> home = absolute_env("HOME");
    std::optional<fs::path> data = absolute_env("XDG_DATA_HOME");
    if (!data && home) data = *home / ".local" / "share";
    if (data) {
        folders.menu = *data / "applications";
        folders.icons = *data / "icons";
    }

    std::optional<fs::path> desktop = absolute_env("XDG_DESKTOP_DIR");
    if (!desktop && home) {
        std::optional<fs::path> config = absolute_env("XDG_CONFIG_HOME");
        if (!config) config = *home / ".config";
        desktop = desktop_from_user_dirs(*config, *home);
        if (!desktop) desktop = *home / "Desktop";
    }
    std::error_code ec;
    // A desktop that is the home folder itself is the user's way of having none.
    if (desktop && fs::is_directory(*desktop, ec) && !(home && fs::equivalent(*desktop, *home, ec)))
        folders.desktop = desktop;
    return folders;
}

std::optional<fs::path> user_state_folder() {
    std::optional<fs::path> state = absolute_env("XDG_STATE_HOME");
    if (!state)
        if (const auto home = absolute_env("HOME")) state = *home / ".local" / "state";
    if (!state) return std::nullopt;
    return *state / product::kId;
}

}  // namespace dunmarr::platform
