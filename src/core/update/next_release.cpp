#include "core/update/next_release.h"

#include <functional>
#include <map>

#include "core/base/constants.h"
#include "core/download/download.h"
#include "core/download/file_source.h"
#include "core/manifest/manifest_url.h"
#include "core/trust/signed_document.h"
#include "core/trust/signed_manifest.h"
#include "core/update/disk_space.h"
#include "core/update/next_store.h"

namespace dunmarr {

namespace fs = std::filesystem;

boost::urls::url next_manifest_url(boost::urls::url_view manifest_url) {
    boost::urls::url next;
    const auto resolved = boost::urls::resolve(
        manifest_url, boost::urls::url_view(std::string_view(kNextManifestName)), next);
    if (!resolved) return boost::urls::url(manifest_url);  // an absolute address always resolves
    return next;
}

namespace {

// Why an announcement is not used: one line, and whether the store goes.
struct Ignored {
    std::string line;
    bool drop_store = false;
};

// The announcement as the launcher takes it, or why it does not.
std::variant<CheckedManifest, Ignored, std::monostate> read_announcement(
    HttpClient& client, const UpdateOptions& options, const CheckedManifest& live, UtcSeconds now,
    std::stop_token stop) {
    const std::string name(kNextManifestName);
    const boost::urls::url url = next_manifest_url(options.manifest_url);
    auto fetched = fetch_signed(client, url, name, options.trusted_keys, stop, options.retry_wait);
    if (!fetched) {
        const UpdateError& error = fetched.error();
        // Nothing announced, or the launcher is stopping: nothing to say.
        if (const auto* status = error.get_if<UpdateError::HttpStatus>();
            status && status->status == 404 && status->url == std::string(url.buffer()))
            return Ignored{{}, true};
        if (error.get_if<UpdateError::Paused>()) return std::monostate{};
        return Ignored{error.display_text()};
    }
    auto parsed = parse_manifest(fetched->bytes);
    if (!parsed) return Ignored{name + ": " + parsed.error().display_text()};
    auto valid = validate_manifest(std::move(*parsed));
    if (!valid) return Ignored{name + ": " + valid.error().display_text()};
    const Manifest& next = **valid;
    const auto activates = next.activates_at_utc ? parse_utc_time(*next.activates_at_utc)
                                                 : std::optional<UtcSeconds>();
    const bool passed = activates.value_or(UtcSeconds::max()) <= now;
    // What the release in use has overtaken is done with, whatever its terms:
    // the same version, or one whose time has passed that a release signed
    // later replaced. Before its time, the live manifest signed again (renewed,
    // a hotfix) overtakes nothing, whatever its sequence.
    if (next.version == live->version ||
        (passed && next.sequence && live->sequence && *next.sequence <= *live->sequence))
        return Ignored{name + " announces " + next.version + ", which is not newer than " +
                           live->version + ", the release in use",
                       true};
    if (!options.trusted_keys.empty()) {
        // Its sequence is not held against the live manifest's, which is
        // signed again at will: what it names is only fetched ahead, each file
        // by its SHA-256, and taken only where the live manifest, checked as
        // ever, lists that content, so one replayed costs a fetch at most.
        auto checked =
            check_signed_terms(name, "manifest", name + ": ", {next.sequence, next.expires_at_utc},
                               fetched->signers, std::nullopt, options.trusted_keys, now);
        if (!checked) return Ignored{checked.error().display_text()};
    }
    if (!activates) return Ignored{name + ": member \"activatesAtUtc\" must be an RFC 3339 time"};
    if (passed)
        return Ignored{name + ": " + next.version + " was to apply at " +
                       utc_time_text(*activates) + ", which has passed"};
    return std::move(*valid);
}

}  // namespace

std::optional<NextRelease> fetch_next_release(HttpClient& client, const UpdateOptions& options,
                                              const CheckedManifest& live, std::stop_token stop) {
    // The run's pause signal ends it as a stop does.
    std::stop_source halt;
    const std::stop_callback on_stop(stop, [&halt] { halt.request_stop(); });
    std::optional<std::stop_callback<std::function<void()>>> on_pause;
    if (options.pause)
        on_pause.emplace(options.pause->token(),
                         std::function<void()>([&halt] { halt.request_stop(); }));
    stop = halt.get_token();
    const auto note = [&](const std::string& line) {
        if (options.note && !line.empty()) options.note(line);
    };
    const UtcSeconds now = options.utc_clock();
    auto announced = read_announcement(client, options, live, now, stop);
    if (auto* ignored = std::get_if<Ignored>(&announced)) {
        note(ignored->line);
        if (ignored->drop_store) prune_store(options.game_dir, {});
        return std::nullopt;
    }
    if (!std::holds_alternative<CheckedManifest>(announced)) return std::nullopt;
    const CheckedManifest& next = std::get<CheckedManifest>(announced);

    // The files whose content the live release does not hold where the next one has it.
    std::map<std::string_view, std::string_view> live_hashes;
    for (const ManifestFile& entry : live->files) live_hashes.emplace(entry.path, entry.hash);
    std::vector<const ManifestFile*> wanted;
    StoreKeep keep;
    NextRelease release{next->version, *parse_utc_time(*next->activates_at_utc)};
    for (const ManifestFile& entry : next->files) {
        const auto it = live_hashes.find(entry.path);
        if (it != live_hashes.end() && it->second == entry.hash) continue;
        if (!keep.insert(entry.hash).second) continue;  // the same content once
        wanted.push_back(&entry);
        ++release.files;
        release.bytes += entry.size;
    }
    prune_store(options.game_dir, keep);
    std::vector<const ManifestFile*> missing;
    std::uint64_t needed = 0;
    for (const ManifestFile* entry : wanted)
        if (stored_size(options.game_dir, entry->hash) != entry->size) {
            missing.push_back(entry);
            needed += entry->size;
        }
    if (missing.empty()) return release;
    // The store must not take the room the game needs: the whole of it, with
    // what partial files hold counted again, as a generous margin.
    if (auto room = room_for(options.game_dir, needed, {}); !room) {
        note(next->version + " is not fetched ahead: " + room.error().display_text());
        return std::nullopt;
    }
    const auto store = open_store(options.game_dir, true);
    auto base = files_base_url(next_manifest_url(options.manifest_url), next->base_url);
    if (!store || !base) {
        note(next->version + " is not fetched ahead: " +
             (base ? "the folder " + std::string(kNextStoreFolder) +
                         " cannot be made in the game folder"
                   : base.error().display_text()));
        return std::nullopt;
    }
    const fs::path store_dir = options.game_dir / fs::path(std::u8string(kNextStoreFolder.begin(),
                                                                         kNextStoreFolder.end()));
    ProgressTracker tracker([](ProgressEvent) {}, missing.size(), needed, options.clock);
    TargetFolders folders(store_dir);
    for (const ManifestFile* entry : missing) {
        HttpSource source(client, std::string(file_url(*base, entry->path).buffer()));
        const std::uint64_t before = tracker.bytes_transferred();
        // Named by its content in the store.
        auto fetched =
            download_file({source, store_dir, ManifestFile{entry->hash, entry->size, entry->hash},
                           tracker, &folders},
                          stop, options.retry_wait);
        release.fetched += tracker.bytes_transferred() - before;
        if (!fetched) {
            if (!fetched.error().get_if<UpdateError::Paused>())
                note(next->version + " is not fetched ahead yet: " + entry->path + ": " +
                     fetched.error().display_text());
            return std::nullopt;
        }
    }
    return release;
}

}  // namespace dunmarr
