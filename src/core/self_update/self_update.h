// The launcher's own update: the first step of every update run looks for a
// newer launcher in "launcher.json", downloads it into the game folder, puts
// it in place of the running executable and starts it as its successor
// (kSuccessorSwitch, "--updated").
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/http/http_client.h"
#include "core/http/retry.h"
#include "core/download/progress.h"
#include "core/base/update_error.h"

namespace dunmarr {

struct SelfUpdateOptions {
    std::string manifest_url;  // the game manifest's address, as configured
    std::filesystem::path game_dir;
    // The running executable; nullopt when the system cannot tell.
    std::optional<std::filesystem::path> executable;
    std::string platform_key;     // the entry of launcher.json for this build
    std::string current_version;  // the running launcher's version
    // Ed25519 public keys (lower-case hexadecimal). The record is read only
    // when a trusted key signed its exact bytes (launcher.json.sig); without
    // any the launcher does not update itself.
    std::vector<std::string> trusted_keys;
    // The player's own state folder, where the accepted sequence is kept a
    // second time (AcceptedRecordsCopy); nullopt: in the state file only.
    std::optional<std::filesystem::path> state_folder;
    RetryWait retry_wait = sleep_before_retry;
    // The game update waits for this step: launcher.json and its signature
    // get this long together, retries included.
    std::chrono::milliseconds record_time{std::chrono::seconds(30)};
};

// What the update run is told to do when the step hooks report.
struct SelfUpdateHooks {
    std::function<void()> found;  // a newer launcher is about to be downloaded
    ProgressSink progress;        // Downloading events of that download
};

enum class SelfUpdateOutcome {
    Continue,    // go on with the game update run
    Restarting,  // the new launcher has been started; this process ends
};

struct SelfUpdateReport {
    SelfUpdateOutcome outcome = SelfUpdateOutcome::Continue;
    // The text of the failure that ended the step early, for its one line on
    // standard error; nullopt when there is nothing to say.
    std::optional<std::string> failure;
};

// Replaces the executable with the staging file (platform::replace_executable)
// and deletes the staging file when it is still there. Either failure is
// UpdateError::Io with the staging path; when only the deletion fails, the
// executable already is the new one. `stop` ends waiting for a program that
// holds a file open.
UpdateResult<Ok> apply_launcher_update(const std::filesystem::path& staging,
                                       const std::filesystem::path& executable,
                                       std::stop_token stop = {});

// Fetches "launcher.json" next to the manifest through `client` (the program's
// one, which the game update run uses next); when it offers a newer version
// for this platform, downloads the executable to ".launcher-update" in the game
// folder (partial file, resume, size and SHA-256 check as for game files),
// puts it in place of the running executable and starts that path with the
// single argument kSuccessorSwitch, the game folder as working directory.
// Without trusted keys nothing is asked for: Continue with the failure that
// says so. Continue without a failure: no record (404), nothing newer, no
// entry for this platform, or a stop request. A record the keys do not vouch
// for, one whose `sequence` is missing or lower than the game folder accepted
// before (the state file's `signedLauncher` and its copy in the state
// folder, as for the game manifest), one past its `expiresAtUtc`, or one
// older than the running launcher is a failure (UpdateError::Untrusted's or
// Manifest's text) and nothing is downloaded; so is an entry whose SHA-256 is
// the running executable's own (published under a wrong version, it would be
// fetched at every start); an accepted one is recorded
// before anything is downloaded. A record and signature that take longer
// than options.record_time are a failure. Continue with a failure: every other
// problem, the executable untouched unless only the staging file's deletion
// failed. Restarting: the new launcher runs.
SelfUpdateReport update_launcher(HttpClient& client, const SelfUpdateOptions& options,
                                 const SelfUpdateHooks& hooks, std::stop_token stop = {});

}  // namespace dunmarr
