// dunmarr-cli sync: one update run of a game folder from the command line.
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace dunmarr::tools {

// The progress line while the update service is busy: "the update server is
// busy — trying again in 40 s" (the window's status line, in English), and
// "asking the update server again" once the wait is over (`left` 0).
std::string busy_line(std::chrono::seconds left);

// args are the words after "sync". Returns the exit status.
int sync_command(std::span<const std::string> args);
// dunmarr-cli seed: sync --p2p, then sharing the folder's files until interrupted.
int seed_command(std::span<const std::string> args);

}  // namespace dunmarr::tools
