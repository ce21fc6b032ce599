#include "core/http/curl_options.h"

#include <algorithm>
#include <filesystem>

namespace dunmarr {

namespace {

constexpr long kBufferSize = 512 * 1024;
constexpr long kMinLimitedBuffer = 16 * 1024;
// Open connections the client keeps: the parallel downloads and the mirrors.
constexpr long kMaxConnections = 16;
// A redirect loop ends after this many hops instead of hammering the service.
constexpr long kMaxRedirects = 10;

std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

CurlSettings::CurlSettings(const HttpClientOptions& o)
    : options(o), user_agent(dunmarr::user_agent()), ca_bundle(utf8_path(o.ca_bundle)) {}

void set_multi_options(CURLM* multi) {
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxConnections);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
}

void set_client_options(CURL* easy, const CurlSettings& settings) {
    const HttpClientOptions& options = settings.options;
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    if (!options.no_proxy.empty())
        curl_easy_setopt(easy, CURLOPT_NOPROXY, options.no_proxy.c_str());
    if (!settings.ca_bundle.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_bundle.c_str());
    // Schannel (Windows) otherwise fails every connection whose certificate's
    // revocation servers it cannot reach (captive portals, company networks);
    // a certificate known to be revoked is still refused. Other TLS
    // libraries ignore the option.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    // Fewer than one byte per second over the whole stall time: nothing
    // arrived. A transfer paused for its caller is not judged meanwhile.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(options.stall_timeout.count()));
}

void set_request_options(CURL* easy, const HttpRequest& request, const CurlSettings& settings,
                         std::uint64_t rate) {
    const bool https = request.url.starts_with("https://");
    const std::string& proxy = https ? settings.options.https_proxy : settings.options.http_proxy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Null leaves the choice to libcurl's proxy variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.empty() ? nullptr : proxy.c_str());
    // Under a speed limit a read takes at most a thirty-second of a
    // second's worth, so that the bytes arrive evenly rather than in
    // bursts the schedule makes up for afterwards.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                     rate == 0 ? kBufferSize
                               : static_cast<long>(std::clamp<std::uint64_t>(
                                     rate / 32, kMinLimitedBuffer, kBufferSize)));
}

}  // namespace dunmarr
