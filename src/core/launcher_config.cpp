#include "core/launcher_config.h"

#include <string_view>

#include "core/base/build_settings.h"
#include "core/base/constants.h"
#include "core/files/state.h"
#include "core/http/system_proxy.h"

namespace dunmarr {

LauncherConfig resolve_config(const ConfigInputs& inputs) {
    LauncherConfig config;
    if (inputs.game_dir) {
        config.game_dir = *inputs.game_dir;
        config.game_dir_given = true;
    } else if (inputs.executable && inputs.executable->has_parent_path()) {
        config.game_dir = inputs.executable->parent_path();
    } else {
        config.game_dir = ".";
    }
    config.executable = inputs.executable;
    config.platform_key = build::kPlatformKey;
    for (const std::string_view key : inputs.trusted_keys)
        if (!key.empty()) config.trusted_keys.emplace_back(key);
    config.service_url = build::kServiceBaseUrl;
    if (inputs.service_url) {
        std::string_view url = *inputs.service_url;
        while (url.ends_with('/')) url.remove_suffix(1);
        if (!url.empty()) config.service_url = url;
    }
    config.manifest_url = inputs.manifest_url
                              ? *inputs.manifest_url
                              : config.service_url + std::string(build::kManifestPath);
    // libcurl reads http_proxy only in lower case (a rule made for CGI programs);
    // the launcher also honours HTTP_PROXY, as other programs on the desktop do.
    // The other variables (https_proxy, ALL_PROXY, NO_PROXY, …) libcurl reads itself.
    if (!inputs.http_proxy && inputs.upper_http_proxy)
        config.http.http_proxy = *inputs.upper_http_proxy;
    // Windows users set their proxy in the system's settings; a proxy
    // variable, where one is set, still wins.
    if (!inputs.proxy_variable && inputs.system_proxy) {
        if (auto choice = parse_system_proxy(*inputs.system_proxy,
                                             inputs.system_proxy_bypass.value_or(""))) {
            config.http.http_proxy = std::move(choice->http);
            config.http.https_proxy = std::move(choice->https);
            config.http.no_proxy = std::move(choice->no_proxy);
        }
    }
    // libcurl as Debian builds it names its bundle itself and reads no
    // variable for it; the launcher honours CURL_CA_BUNDLE as the curl program does.
    if (inputs.ca_bundle) config.http.ca_bundle = *inputs.ca_bundle;
    if (inputs.state_folder) config.log_file = *inputs.state_folder / kLogFileName;
    config.state_folder = inputs.state_folder;
    return config;
}

bool is_installed(const LauncherConfig& config) {
    return config.game_dir_given || state_exists(config.game_dir);
}

}  // namespace dunmarr
