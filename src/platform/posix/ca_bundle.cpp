/*
 * Tries four fixed paths for a certificate bundle in order when DUNMARR_BUNDLED_CURL is defined;
 * otherwise there is no answer.
 */
#include "platform/ca_bundle.h"

#include <system_error>

namespace dunmarr::platform {

std::optional<std::filesystem::path> system_ca_bundle() {
#ifdef DUNMARR_BUNDLED_CURL
    // Debian, Ubuntu, Arch, Gentoo; Fedora, RHEL; openSUSE; Alpine, Void.
    for (const char* file : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                             "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
        std::error_code ec;
        // The error_code overload does not throw, so a missing file just leads to the next path.
        if (std::filesystem::is_regular_file(file, ec)) return std::filesystem::path(file);
    }
#endif
    return std::nullopt;
}

}  // namespace dunmarr::platform
