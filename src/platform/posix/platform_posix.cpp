/*
 * Answers questions about the program's surroundings from the environment, /proc and /dev. Text
 * from the system is kept as raw bytes, and only env_unicode checks it for UTF-8. The functions
 * for a system proxy and for uninstall entries have nothing to consult here and return empty
 * results or success.
 */
#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/install_location.h"
#include "platform/rendering.h"
#include "platform/system_proxy.h"
#include "platform/text.h"
#include "platform/uninstall_entry.h"

#include <unistd.h>

#include <cstdlib>

namespace dunmarr::platform {

std::string path_text(const std::filesystem::path& path) {
    return path.native();
}

std::optional<OsString> env_raw(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return OsString(value);
}

// A value that is not valid UTF-8 counts as unset; env_raw still returns it.
std::optional<std::string> env_unicode(const char* name) {
    auto value = env_raw(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// The program's own name, argv[0], is included.
std::vector<OsString> raw_arguments(int argc, char** argv) {
    std::vector<OsString> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

// HOME=/home/u gives /home/u/Games/ plus the product name; an unset or empty HOME gives /Games/
// plus it.
std::filesystem::path default_install_location(const std::string& product_name) {
    std::filesystem::path home;
    if (auto value = env_raw("HOME"); value && !value->empty())
        home = *value;
    else
        home = "/";
    return home / "Games" / product_name;
}

bool is_absolute_path_text(const std::string& text) {
    return !text.empty() && text.front() == '/';
}

bool hardware_rendering_usable() {
    // Mesa draws on the CPU (llvmpipe) unless it can open a GPU's DRM node;
    // NVIDIA's own driver has its control node instead.
    std::error_code ec;
    // If /dev/dri is missing, ec is set and the loop is skipped, which leaves the NVIDIA node to
    // decide.
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // Being listed is not enough: the user must be able to read and write the node.
        if ((name.starts_with("renderD") || name.starts_with("card")) &&
            ::access(it->path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return ::access("/dev/nvidiactl", R_OK | W_OK) == 0;
}

std::optional<SystemProxySetting> system_proxy_setting() {
    return std::nullopt;
}

// Linux desktops keep no list of installed programs: the desktop entries are the installation.
bool lists_installed_programs() { return false; }

// Reports success, so that callers need no special case for a system without such entries.
std::error_code write_uninstall_entry(std::string_view, const UninstallEntry&) { return {}; }

std::optional<std::filesystem::path> uninstall_entry_location(std::string_view) {
    return std::nullopt;
}

std::error_code remove_uninstall_entry(std::string_view, const std::filesystem::path&) {
    return {};
}

}  // namespace dunmarr::platform
