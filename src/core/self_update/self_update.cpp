#include "core/self_update/self_update.h"

#include <algorithm>
#include <chrono>

#include "core/arguments.h"
#include "core/base/constants.h"
#include "core/files/hash.h"
#include "core/files/state.h"
#include "core/http/stop_after.h"
#include "core/manifest/manifest_url.h"
#include "core/self_update/launcher_record.h"
#include "core/self_update/version.h"
#include "core/trust/accepted_records.h"
#include "core/trust/signed_document.h"
#include "core/trust/signed_manifest.h"
#include "core/download/download.h"
#include "platform/executable.h"
#include "platform/process.h"
#include "platform/text.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

// Hexadecimal digits compared without case.
bool equal_hex(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

UpdateResult<Ok> apply_launcher_update(const fs::path& staging, const fs::path& executable,
                                       std::stop_token stop) {
    if (auto ec = platform::replace_executable(executable, staging, stop))
        return UpdateError::Io{staging, ec};
    // The rename has usually taken the staging file away already.
    std::error_code ec;
    // Removing a file that does not exist leaves ec clear, so only a deletion that really failed
    // is reported.
    fs::remove(staging, ec);
    if (ec) return UpdateError::Io{staging, ec};
    return Ok{};
}

SelfUpdateReport update_launcher(HttpClient& client, const SelfUpdateOptions& options,
                                 const SelfUpdateHooks& hooks, std::stop_token stop) {
    const auto report = [&](std::string text) {
        // A failure caused by a stop request (the program is ending) is not a fault.
        if (stop.stop_requested()) return SelfUpdateReport{};
        return SelfUpdateReport{SelfUpdateOutcome::Continue, std::move(text)};
    };
    const auto failed = [&](const UpdateError& error) { return report(error.display_text()); };

    // Only a record that a trusted key signed may name what runs next: a build
    // without keys (one for development) never replaces itself.
    if (options.trusted_keys.empty())
        return report("this launcher trusts no signing key, so it does not update itself "
                      "(a build for development; see DUNMARR_TRUSTED_KEYS)");

    auto manifest_url = parse_manifest_url(options.manifest_url);
    if (!manifest_url) return failed(manifest_url.error());
    auto record_url = launcher_record_url(*manifest_url);
    if (!record_url) return failed(record_url.error());
    const StopAfter record_time(options.record_time, stop);
    auto fetched = fetch_signed(client, *record_url, "launcher.json", options.trusted_keys,
                                record_time.token(), options.retry_wait,
                                kMaxLauncherRecordBytes);
    if (!fetched && record_time.expired()) {
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(options.record_time);
        return report("launcher.json did not arrive within " + std::to_string(limit.count()) +
                      " s");
    }
    if (!fetched) {
        const auto* status = fetched.error().get_if<UpdateError::HttpStatus>();
        if (status && status->status == 404) return {};
        return failed(fetched.error());
    }
    auto info = parse_launcher_info(fetched->bytes);
    if (!info) return failed(info.error());

    // As the game manifest: never a lower sequence than the game folder took,
    // never past its expiry, and what was taken is kept before anything else.
    const StateFile state_file = read_state_file(options.game_dir);
    const AcceptedRecordsCopy copy(options.state_folder, options.game_dir);
    const AcceptedRecords binding = binding_records(state_file, copy.load(), options.trusted_keys);
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto accepted = check_signed_terms("launcher.json", "launcher record", "launcher.json: ",
                                       {info->sequence, info->expires_at_utc}, fetched->signers,
                                       binding.launcher, options.trusted_keys, now);
    if (!accepted) return failed(accepted.error());
    // The record's version is signed too: an older launcher served again is a rollback.
    if (is_newer_version(options.current_version, info->version))
        return failed(UpdateError::Untrusted{
            UpdateError::Untrusted::Check::Rollback, "launcher.json",
            "version " + info->version + " is older than the running launcher's " +
                options.current_version});
    // A state file that cannot be read now (held by another program, say) is
    // not replaced by one without its records: the copy keeps the sequence.
    if (state_file.found != StateFile::Found::Damaged &&
        state_file.state.signed_launcher != *accepted) {
        LocalState state = state_file.state;
        state.signed_manifest = binding.manifest;
        state.signed_launcher = *accepted;
        if (auto saved = save_state(options.game_dir, state); !saved) return failed(saved.error());
    }
    // The copy guards against a damaged state file; without it the state file still does.
    (void)copy.keep({binding.manifest, std::move(*accepted)}, options.trusted_keys,
                    state_file.found == StateFile::Found::Missing);
    auto update =
        check_launcher_update(*info, *record_url, options.platform_key, options.current_version);
    if (!update) return failed(update.error());
    if (!*update) return {};
    const LauncherUpdate& found = **update;

    if (!options.executable) return report("the path of the running launcher is unknown");
    // A record that offers this very executable under a higher version (it
    // was published with the wrong one) would have it fetched at every start.
    if (auto own = hash_file(*options.executable, kWholeFile, stop);
        own && equal_hex(own->finish_hex(), found.entry.file.hash))
        return report("launcher.json offers version " + found.version +
                      " for this platform, but its executable is this launcher's own (the same "
                      "SHA-256): the record names the wrong version; nothing was downloaded");
    if (hooks.found) hooks.found();

    ManifestFile staged = found.entry.file;
    staged.path = kLauncherUpdateFile;
    ProgressTracker tracker(
        hooks.progress ? hooks.progress : [](ProgressEvent) {}, 1, staged.size);
    tracker.begin_file(staged.path);
    HttpSource source(client, std::string(found.url.buffer()));
    auto record =
        download_file({source, options.game_dir, staged, tracker}, stop, options.retry_wait);
    if (!record) return failed(record.error());
    tracker.end_file(staged.path);

    const fs::path staging = options.game_dir / kLauncherUpdateFile;
    if (auto applied = apply_launcher_update(staging, *options.executable, stop); !applied)
        return failed(applied.error());

    std::error_code ec;
    const std::vector<platform::OsString> args{successor_argument()};
    auto process = platform::Process::start(*options.executable, args, options.game_dir, ec);
    if (!process)
        return report("could not start " + platform::path_text(*options.executable) + ": " +
                      ec.message());
    std::move(*process).detach();
    return {SelfUpdateOutcome::Restarting, std::nullopt};
}

}  // namespace dunmarr
