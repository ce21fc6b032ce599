// Environment variables.
#pragma once

#include <optional>
#include <string>

#include "platform/text.h"

namespace dunmarr::platform {

// The value of an environment variable as the system stores it; nullopt when unset.
std::optional<OsString> env_raw(const char* name);

// The value of an environment variable as Unicode (UTF-8); nullopt when unset
// or when the value is not valid Unicode.
std::optional<std::string> env_unicode(const char* name);

}  // namespace dunmarr::platform
