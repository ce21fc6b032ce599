// dunmarr-cli sync: one update run of a game folder from the command line.
#pragma once

#include <span>
#include <string>

namespace dunmarr::tools {

// args are the words after "sync". Returns the exit status.
int sync_command(std::span<const std::string> args);

}  // namespace dunmarr::tools
