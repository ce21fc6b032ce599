// The proxy a Windows user sets in the system's settings ("Use a proxy
// server"), which libcurl does not read, as options for the launcher's clients.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dunmarr {

struct ProxyChoice {
    std::string http;      // proxy for http:// addresses ("http://host:port"); empty: none
    std::string https;     // proxy for https:// addresses; empty: none
    std::string no_proxy;  // host names reached directly, as libcurl's NOPROXY list
};

// Reads the system's texts: `proxy` is either one "host:port" for every
// scheme or entries "scheme=host:port" separated by ';' or blanks (only http
// and https are used; an address without a scheme is an http:// proxy);
// `bypass` lists names separated by ';' or blanks, "*.example.com" meaning
// example.com and the names below it. "<local>" (every name without a dot)
// and other wildcards have no libcurl equivalent and are left out. nullopt
// when no proxy for http or https is named.
std::optional<ProxyChoice> parse_system_proxy(std::string_view proxy, std::string_view bypass);

}  // namespace dunmarr
