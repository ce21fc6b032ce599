/*
 * Turns a manifest's addresses into a fixed list of download sources and shares the files out
 * among those still in use. The downloads call pick() for a file and blame() when its source
 * fails, which takes that source out of later picks. Each source's number is its place in the list
 * and also its index in the speed figures, so the two must stay in step.
 */
#include "core/update/source_pool.h"

#include <algorithm>
#include <utility>

#include "core/http/fetch.h"
#include "core/http/retry.h"
#include "core/manifest/manifest_url.h"

namespace dunmarr {

bool is_source_failure(const UpdateError& error) {
    // What a retry could mend, and every status: another source may have the file.
    return error.kind() == UpdateError::Kind::HttpStatus || is_transient(error);
}

std::optional<std::size_t> pick_healthy(const std::vector<bool>& set_aside, std::size_t index) {
    const auto healthy =
        static_cast<std::size_t>(std::count(set_aside.begin(), set_aside.end(), false));
    if (healthy == 0) return std::nullopt;
    // With flags {false, true, false} and index 3, two are healthy and k is 1: source 0 uses it
    // up, source 1 is skipped, and source 2 is chosen.
    std::size_t k = index % healthy;
    for (std::size_t i = 0; i < set_aside.size(); ++i) {
        if (set_aside[i]) continue;
        if (k-- == 0) return i;
    }
    return std::nullopt;
}

SourcePool::SourcePool(HttpClient& client, const boost::urls::url& manifest_url,
                       const CheckedManifest& manifest, const SlowSourceRule& rule,
                       std::shared_ptr<RateLimit> limit, Note on_note)
    : note_(std::move(on_note)) {
    auto base = files_base_url(manifest_url, manifest->base_url);
    if (!base) {
        bad_base_ = std::move(base).error();
        // The list stays empty here, so pick() gives null and unusable() holds the reason.
        return;
    }
    std::vector<std::pair<std::string, boost::urls::url>> addresses;
    addresses.emplace_back(std::string(base->buffer()), std::move(*base));
    for (const std::string& mirror : manifest->mirrors) {
        auto address = files_base_url(manifest_url, mirror);
        // An empty mirror is refused whatever files_base_url makes of it.
        if (mirror.empty() || !address) {
            note("mirror \"" + mirror + "\" is not an address; not used");
            continue;
        }
        addresses.emplace_back(mirror, std::move(*address));
    }
    // Made only after the unusable mirrors are dropped, so that the number of figures matches the
    // sources. With a single source it stays null and requests go unwatched.
    if (addresses.size() > 1)
        speeds_ = std::make_shared<SourceSpeeds>(addresses.size(), rule, std::move(limit));
    for (auto& [name, address] : addresses) {
        Source& source = sources_.emplace_back();
        source.name = std::move(name);
        source.number = sources_.size() - 1;
        std::function<PaceCheck()> watch;
        if (speeds_)
            watch = [speeds = speeds_, number = source.number] { return speeds->watch(number); };
        source.files = std::make_unique<HttpSource>(client, std::move(address), std::move(watch));
    }
}

SourcePool::Source* SourcePool::pick(std::size_t index) {
    std::vector<bool> set_aside;
    set_aside.reserve(sources_.size());
    for (const Source& source : sources_) set_aside.push_back(source.set_aside);
    const auto chosen = pick_healthy(set_aside, index);
    return chosen ? &sources_[*chosen] : nullptr;
}

// Counts the asking source too while it is not set aside, hence more than one.
bool SourcePool::others_healthy() const {
    std::size_t healthy = 0;
    for (const Source& source : sources_) healthy += !source.set_aside;
    return healthy > 1;
}

void SourcePool::blame(Source& source, const UpdateError& error) {
    bool last = false;
    {
        // Holds the test and the setting together. If the last two sources are found too slow at
        // once, the first is set aside and the second then sees itself as the last; without the
        // lock both could go.
        const std::lock_guard lock(aside_mutex_);
        // Only slowness spares the last source; another failure, such as a wrong hash, sets it
        // aside as well.
        last = is_too_slow(error) && !source.set_aside && !others_healthy();
        // Several downloads may blame one source; exchange returns the old flag, so only the first
        // of them writes the line.
        if (!last && !source.set_aside.exchange(true)) {
            if (speeds_) speeds_->set_aside(source.number);
            std::string reason = error.display_text();
            // A success status where the rest of a file was asked for.
            if (const auto* status = error.get_if<UpdateError::HttpStatus>();
                status && status->status < 300)
                reason = "it does not honour range requests (" + reason + ")";
            // The callback runs with aside_mutex_ held and must not call blame() on this pool,
            // since the mutex is not recursive.
            note("mirror " + source.name + " set aside for this run: " + reason);
        }
    }
    if (last) note("mirror " + source.name + " is slow but the last one left: asked again");
}

void SourcePool::note(const std::string& line) const {
    if (note_) note_(line);
}

}  // namespace dunmarr
