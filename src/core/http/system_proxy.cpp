/*
 * Turns the two proxy texts of the system settings into libcurl-style options. Both texts are
 * split by items; proxy entries are then sorted by scheme and bypass names joined with commas.
 */
#include "core/http/system_proxy.h"

#include <vector>

#include "core/text/ascii.h"

namespace dunmarr {

namespace {

// The views point into text, which must outlive them; runs of separators yield no empty items.
std::vector<std::string_view> items(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("; \t\r\n", start);
        const std::string_view item = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!item.empty()) found.push_back(item);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return found;
}

std::string proxy_address(std::string_view address) {
    if (address.find("://") != std::string_view::npos) return std::string(address);
    return "http://" + std::string(address);
}

}  // namespace

std::optional<ProxyChoice> parse_system_proxy(std::string_view proxy, std::string_view bypass) {
    ProxyChoice choice;
    for (const std::string_view item : items(proxy)) {
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            // A plain entry fills only what is still empty, whereas a later scheme entry
            // overwrites: "a:1 http=b:2" gives b:2 for http and a:1 for https.
            if (choice.http.empty()) choice.http = proxy_address(item);
            if (choice.https.empty()) choice.https = proxy_address(item);
            continue;
        }
        const std::string scheme = ascii_lower(item.substr(0, equals));
        const std::string_view address = item.substr(equals + 1);
        if (address.empty()) continue;
        if (scheme == "http") choice.http = proxy_address(address);
        if (scheme == "https") choice.https = proxy_address(address);
    }
    if (choice.http.empty() && choice.https.empty()) return std::nullopt;
    for (std::string_view name : items(bypass)) {
        if (name.starts_with("*.")) name.remove_prefix(2);
        // "*.example.com" has become "example.com" by now and is kept; "10.*" still holds a
        // wildcard and is dropped.
        if (name.empty() || name.find_first_of("*<>") != std::string_view::npos) continue;
        if (!choice.no_proxy.empty()) choice.no_proxy += ',';
        choice.no_proxy += name;
    }
    return choice;
}

}  // namespace dunmarr
