// The engine's error type: every failure of an update run, the self-update and
// the installation is one of these kinds, each with one display text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "core/base/result.h"

namespace dunmarr {

class UpdateError {
public:
    struct Http { std::string message; };                // transport failure
    // `retry_after`: the answer's Retry-After header as sent (at most 64
    // characters; empty when none), which a busy answer (503, 429) names.
    struct HttpStatus { std::string url; std::uint16_t status; std::string retry_after = {}; };
    struct Io { std::filesystem::path path; std::error_code source; };
    struct Manifest { std::string message; };
    struct HashMismatch { std::string path; };
    struct SizeMismatch { std::string path; std::uint64_t expected; std::uint64_t actual; };
    struct Paused {};  // the stop token ended the work: Pause, or the launcher closing
    // The game folder's file system cannot hold what is still to download.
    struct DiskSpace { std::filesystem::path path; std::uint64_t needed; std::uint64_t available; };
    // A published document that the launcher's trusted keys do not vouch for:
    // no valid signature by a trusted key, older than what was accepted
    // before, or past its expiry. `document` names it ("version.json");
    // `detail` says which check failed and which keys signed.
    struct Untrusted {
        enum class Check { Signature, Rollback, Expired };
        Check check;
        std::string document;
        std::string detail;
    };
    // A document that is larger (announced or received) than its cap of
    // `limit` bytes; shown as the network error it was before it had a kind.
    struct TooLarge { std::uint64_t limit; };

    // In this order; the index of the variant is the kind.
    enum class Kind {
        Http, HttpStatus, Io, Manifest, HashMismatch, SizeMismatch, Paused, DiskSpace, Untrusted,
        TooLarge
    };
    using Detail = std::variant<Http, HttpStatus, Io, Manifest, HashMismatch, SizeMismatch, Paused,
                                DiskSpace, Untrusted, TooLarge>;

    template <class K>
        requires std::is_constructible_v<Detail, K&&>
    UpdateError(K&& detail) : detail_(std::forward<K>(detail)) {}

    Kind kind() const noexcept { return static_cast<Kind>(detail_.index()); }
    const Detail& detail() const noexcept { return detail_; }
    template <class K>
    const K* get_if() const noexcept { return std::get_if<K>(&detail_); }

    // "HTTP 404 for https://…", "invalid manifest: …", "paused", …
    std::string display_text() const;

private:
    Detail detail_;
};

template <class T>
using UpdateResult = Result<T, UpdateError>;

}  // namespace dunmarr
