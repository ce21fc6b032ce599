/*
 * Builds the launcher's user agent string and looks up response headers by name.
 */
#include "core/http/http_client.h"

#include <algorithm>

#include "core/base/constants.h"
#include "core/text/ascii.h"

namespace dunmarr {

std::string user_agent() {
    return std::string(kProjectPrefix) + "-launcher/" + std::string(kLauncherVersion);
}

// The pointer refers into headers, so it lasts only while that vector is unchanged; null means no
// match.
const std::string* HttpResponseHead::header(std::string_view name) const {
    const auto lower = [](char c) { return ascii_lower(c); };
    for (const HttpHeader& h : headers) {
        if (std::ranges::equal(h.name, name, {}, lower, lower)) return &h.value;
    }
    return nullptr;
}

}  // namespace dunmarr
