/*
 * Collects the start-up settings and fills in the window's fixed texts. read_launcher_config puts
 * the environment, the system proxy and the certificate bundle into one ConfigInputs and leaves
 * the decisions to resolve_config; both spellings of the HTTP proxy variable, for example, are
 * passed on separately. set_constant_data works on the window alone and needs just the game
 * folder.
 */
#include "app/startup_steps.h"

#include <QStringList>
#include <string_view>

#include "core/base/build_settings.h"
#include "core/base/constants.h"
#include "app/display_path.h"
#include "app/install_panel.h"
#include "ui/launcher_window.h"
#include "app/license_list.h"
#include "platform/ca_bundle.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/shortcut_folders.h"
#include "platform/system_proxy.h"

namespace dunmarr::app {

namespace {
using ui::LauncherWindow;
}  // namespace

LauncherConfig read_launcher_config(std::span<const std::string_view> trusted_keys) {
    ConfigInputs inputs;
    inputs.trusted_keys.assign(trusted_keys.begin(), trusted_keys.end());
    if (auto dir = platform::env_raw("LAUNCHER_GAME_DIR"))
        inputs.game_dir = std::filesystem::path(*dir);
    inputs.manifest_url = platform::env_unicode("LAUNCHER_MANIFEST_URL");
    inputs.service_url = platform::env_unicode("LAUNCHER_SERVICE_URL");
    inputs.executable = platform::executable_path();
    inputs.http_proxy = platform::env_unicode("http_proxy");
    inputs.upper_http_proxy = platform::env_unicode("HTTP_PROXY");
    // A variable that is set but empty counts as unset here, so the system's bundle is used
    // instead of an empty path.
    if (auto bundle = platform::env_raw("CURL_CA_BUNDLE"); bundle && !bundle->empty())
        inputs.ca_bundle = std::filesystem::path(*bundle);
    else
        inputs.ca_bundle = platform::system_ca_bundle();
    inputs.state_folder = platform::user_state_folder();
    // Notes only that one of these variables is present, not what it says; a single one is enough.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                             "all_proxy"})
        if (platform::env_raw(name)) inputs.proxy_variable = true;
    if (auto proxy = platform::system_proxy_setting()) {
        inputs.system_proxy = std::move(proxy->proxy);
        inputs.system_proxy_bypass = std::move(proxy->bypass);
    }
    return resolve_config(inputs);
}

void set_constant_data(LauncherWindow& w, const std::filesystem::path& game_dir) {
    w.setLauncherVersion(utf8_text(kLauncherVersion));
    w.setGameExeName(utf8_text(kGameExeName));
    QStringList labels;
    // Each folder name gets a trailing slash before joining, so folders "a" and "b" would read
    // "a/, b/".
    for (auto folder : kCacheFolders) labels << utf8_text(folder) + u'/';
    w.setCacheFolderLabel(labels.join(QStringLiteral(", ")));
    show_game_folder(*w.install(), game_dir);
    w.setLicenseParagraphs(license_paragraph_rows());
    w.feeds()->setVoteSites({});
    w.feeds()->setCommunityUrl(utf8_text(build::kCommunityUrl));
}


}  // namespace dunmarr::app
