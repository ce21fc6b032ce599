// The launcher's configuration: where the game folder is, which update service
// it talks to and through which proxy. The program resolves it once at start-up
// from its environment and passes it down; the engine never reads the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/http_client.h"

namespace dunmarr {

// The environment values the configuration is made from, as the program read them.
struct ConfigInputs {
    std::optional<std::filesystem::path> game_dir{};  // LAUNCHER_GAME_DIR
    std::optional<std::string> manifest_url{};        // LAUNCHER_MANIFEST_URL (valid Unicode only)
    std::optional<std::string> service_url{};         // LAUNCHER_SERVICE_URL (valid Unicode only)
    std::optional<std::filesystem::path> executable{};  // the running executable
    std::optional<std::string> http_proxy{};            // http_proxy
    std::optional<std::string> upper_http_proxy{};      // HTTP_PROXY
    std::optional<std::filesystem::path> ca_bundle{};   // CURL_CA_BUNDLE
    std::optional<std::filesystem::path> state_folder{};  // the player's own data folder
    // Any of the proxy variables libcurl reads (http_proxy, HTTP_PROXY,
    // https_proxy, HTTPS_PROXY, ALL_PROXY, all_proxy) is set.
    bool proxy_variable = false;
    // The system's proxy setting (Windows): the proxy text and the bypass list.
    std::optional<std::string> system_proxy{};
    std::optional<std::string> system_proxy_bypass{};
    // The Ed25519 public keys the program was built to trust (empty ones are
    // skipped); never read from the environment.
    std::vector<std::string_view> trusted_keys{};
};

struct LauncherConfig {
    // LAUNCHER_GAME_DIR when set (unchanged), else the folder of the running
    // executable, else ".".
    std::filesystem::path game_dir;
    // LAUNCHER_GAME_DIR was set: the folder counts as installed whatever it holds.
    bool game_dir_given = false;
    // The update service's base address: LAUNCHER_SERVICE_URL without its
    // trailing slashes when set and not empty, else the build setting.
    std::string service_url;
    // LAUNCHER_MANIFEST_URL when set, else the service address followed by
    // the build's manifest path ("/launcher/Dunmarr/version.json"). Parsed by the update run, which reports
    // a text that is not an address.
    std::string manifest_url;
    // The options of the launcher's one HTTP client, which its runtime makes at start-up.
    HttpClientOptions http;
    // The running executable; nullopt when the system cannot tell.
    std::optional<std::filesystem::path> executable;
    // The entry of launcher.json this build updates from ("linux-x64", "windows-x64").
    std::string platform_key;
    // Ed25519 public keys (lower-case hexadecimal) that vouch for the game
    // manifest and the launcher record: the build's, never the environment's.
    std::vector<std::string> trusted_keys;
    // The launcher's log ("launcher.log" in the player's own data folder);
    // nullopt when the system names no such folder.
    std::optional<std::filesystem::path> log_file;
    // The player's own data folder, where the sequences each game folder
    // accepted are kept a second time; nullopt when the system names none.
    std::optional<std::filesystem::path> state_folder;
};

LauncherConfig resolve_config(const ConfigInputs& inputs);

// Installed when LAUNCHER_GAME_DIR is set, or when the game folder holds the
// state file as a regular file. Looks at the disk at every call.
bool is_installed(const LauncherConfig& config);

}  // namespace dunmarr
