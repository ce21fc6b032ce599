#include "core/http/http_client.h"

#include <algorithm>

#include "core/constants.h"

namespace dunmarr {

std::string user_agent() {
    return std::string(kProjectPrefix) + "-launcher/" + std::string(kLauncherVersion);
}

const std::string* HttpResponseHead::header(std::string_view name) const {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const HttpHeader& h : headers) {
        if (std::ranges::equal(h.name, name, {}, lower, lower)) return &h.value;
    }
    return nullptr;
}

}  // namespace dunmarr
