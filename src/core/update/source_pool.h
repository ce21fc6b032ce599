// The sources of an update run's files and their health: the base address,
// then the manifest's mirrors, each a FileSource; which are set aside, and
// how fast they send.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/url/url.hpp>

#include "core/base/update_error.h"
#include "core/download/file_source.h"
#include "core/http/http_client.h"
#include "core/http/rate_limit.h"
#include "core/manifest/manifest.h"
#include "core/update/source_speeds.h"

namespace dunmarr {

// A failure that a source is to blame for, so that another may do better:
// a network error, an HTTP error status, a wrong size or hash.
bool is_source_failure(const UpdateError& error);

// Which source takes the index-th file: the (index modulo their number)-th
// of those not set aside, by one reading of the flags; none when all are.
std::optional<std::size_t> pick_healthy(const std::vector<bool>& set_aside, std::size_t index);

// Used by the downloads of one run at once. A source that fails a file is
// set aside for the rest of the run, with one diagnostic line; so is one far
// too slow beside the others (SlowSourceRule), unless it is the last one left.
class SourcePool {
  public:
    struct Source {
        std::string name;        // the address as the manifest gives it
        std::size_t number = 0;  // in the pool, the base address first
        std::unique_ptr<FileSource> files;
        std::atomic<bool> set_aside{false};  // failed a file: not used again in this run
    };
    using Note = std::function<void(const std::string&)>;

    // The base address of the files (files_base_url of the manifest's
    // address), then each mirror that is an address (one that is not is
    // noted and left out). With more than one source, each request's pace is
    // compared with the others' (`rule`, under the speed limit `limit`).
    SourcePool(HttpClient& client, const boost::urls::url& manifest_url,
               const CheckedManifest& manifest, const SlowSourceRule& rule,
               std::shared_ptr<RateLimit> limit, Note on_note);

    // Why no file can be fetched (the base address is invalid), if so.
    const std::optional<UpdateError>& unusable() const { return bad_base_; }
    std::size_t size() const { return sources_.size(); }

    // The source of the index-th file (pick_healthy, from one reading of the
    // sources' health, so that a source set aside meanwhile cannot leave the
    // file without one); null when every one is set aside.
    Source* pick(std::size_t index);
    // Whether a source that fails could hand over to another healthy one.
    bool others_healthy() const;
    // The source failed a file with a source failure: it is set aside, with
    // one line naming `error`, unless it was too slow and is the last one
    // left (its speed is compared with nothing any more; two that slow down
    // together, when the player's own link does, would set each other aside):
    // that one is asked again, with one line.
    void blame(Source& source, const UpdateError& error);

  private:
    void note(const std::string& line) const;

    const Note note_;
    std::optional<UpdateError> bad_base_;
    std::deque<Source> sources_;  // a deque: its elements stay where they are
    // How fast the sources send, with more than one.
    std::shared_ptr<SourceSpeeds> speeds_;
    // Setting a source aside and asking whether others are left, together.
    std::mutex aside_mutex_;
};

}  // namespace dunmarr
