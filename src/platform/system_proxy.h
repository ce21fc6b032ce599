// The proxy the user chose in the system's settings.
#pragma once

#include <optional>
#include <string>

namespace dunmarr::platform {

struct SystemProxySetting {
    std::string proxy;   // "host:port", or "http=host:port;https=host:port"
    std::string bypass;  // names reached directly, separated by ';'
};

// Windows: the signed-in user's manual proxy setting (Settings, Network,
// Proxy; WinHttpGetIEProxyConfigForCurrentUser), in UTF-8; nullopt when there
// is none (an automatic configuration script is not read). Elsewhere nullopt:
// the proxy variables are the desktop's setting.
std::optional<SystemProxySetting> system_proxy_setting();

}  // namespace dunmarr::platform
