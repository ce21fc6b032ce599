// Whether the game may be played although its update run failed: the
// failure was the network's or the update service's, and the game folder
// still holds, by its state file, the release it last applied whole.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/base/update_error.h"

namespace dunmarr {

// True for a failure on the network's or the service's side: a transport
// failure (no connection, a time-out, a source too slow) or an error status
// of the service. False for a document the launcher refused (not signed by a
// trusted key, older than the accepted one, expired, malformed, too large),
// for trouble in the game folder (writing, disk space, a download that did
// not match) and for a pause.
bool failed_on_service_side(const UpdateError& error);

// The version of the release the game folder holds whole: the state file
// names it and lists its files, and each has its record and is a regular file
// of the recorded size and last-write time (the cheap check of a start-up run,
// without reading the files). nullopt when there is no such release (no state
// file, a damaged one, a run changed files since) or a file is missing or
// changed. Reads only metadata; `stop` ends the looking with nullopt.
std::optional<std::string> complete_release(const std::filesystem::path& game_dir,
                                            std::stop_token stop = {});

// The release a player may start after a run that failed with `error`:
// complete_release when the failure is the service's, else nullopt.
std::optional<std::string> offline_release(const UpdateError& error,
                                           const std::filesystem::path& game_dir,
                                           std::stop_token stop = {});

}  // namespace dunmarr
