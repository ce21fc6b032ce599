// The launcher's command-line switches.
#pragma once

#include <optional>
#include <span>

#include "platform/text.h"

namespace dunmarr {

struct LaunchArguments {
    bool updated = false;                                // "--updated" anywhere
    std::optional<platform::OsString> installed_from;  // path after the first "--installed-from"
};

// args is the raw argument list with the program name first. "--updated" counts
// anywhere, the program name included; "--installed-from" only after it.
LaunchArguments parse_arguments(std::span<const platform::OsString> args);

}  // namespace dunmarr
