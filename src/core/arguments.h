// The launcher's command-line switches.
#pragma once

#include <optional>
#include <span>

#include "platform/text.h"

namespace dunmarr {

struct LaunchArguments {
    bool updated = false;                                // "--updated" anywhere
    std::optional<platform::OsString> installed_from;  // path after the first "--installed-from"
    bool uninstall = false;                              // "--uninstall"
    bool quiet = false;                                  // "--quiet": no window, no question
    // The temporary copy that finishes an uninstall once the launcher has
    // ended: the executable to delete (after "--finish-uninstall") and the
    // game folder to delete with it (after "--delete-folder").
    std::optional<platform::OsString> finish_uninstall;
    std::optional<platform::OsString> delete_folder;
};

// args is the raw argument list with the program name first. "--updated" counts
// anywhere, the program name included; the others only after it. A switch
// that takes a value and comes last is ignored; the first of a repeated one counts.
LaunchArguments parse_arguments(std::span<const platform::OsString> args);

}  // namespace dunmarr
