// `dunmarr-cli sign`: signs a published manifest or launcher record again,
// with a new sequence and expiry, without the game files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/text/utc_time.h"
#include "tools/publish.h"
#include "tools/signing.h"

namespace dunmarr::tools {

inline constexpr std::string_view kSignUsage =
    "usage: dunmarr-cli sign DOCUMENT --sign KEY_FILE... [--expires DURATION] [--sequence N]\n"
    "  Renews the signature of a published manifest (version.json) or launcher record\n"
    "  (launcher.json) without reading the game files or the executables: DOCUMENT gets\n"
    "  a higher sequence and a new expiry and is written again with DOCUMENT.sig.\n"
    "  --sign KEY_FILE  Ed25519 private key (PEM); at least one, one signature each\n"
    "  --expires D      the new expiry, D from now: a number with s, m, h or d (30d);\n"
    "                   needed when DOCUMENT has an expiry\n"
    "  --sequence N     the sequence (default: the time in seconds, or one more than\n"
    "                   DOCUMENT's when that is higher)\n";

struct SignOptions {
    std::filesystem::path document;
    std::vector<SigningKey> keys;  // at least one
    std::optional<std::chrono::seconds> expires_in;
    std::optional<std::uint64_t> sequence;
    std::function<UtcSeconds()> clock = utc_now;
};

struct SignedAgain {
    std::string_view kind;  // "manifest" or "launcher record"
    std::uint64_t sequence = 0;
    std::optional<std::string> expires_at_utc;
};

// Reads DOCUMENT as a manifest (parse_manifest, validate_manifest) or a
// launcher record (parse_launcher_info), each within the size a launcher
// takes; refuses one that is neither, a document with an expiry and no
// options.expires_in (it would silently stop expiring) and no keys. Sets the
// sequence (next_sequence), the expiry, a manifest's generatedAtUtc and a
// record's entry signatures (the first key's, as publish-launcher writes
// them), then writes the document and its signature document (write_signed).
// Errors are one-line texts; on one nothing is written.
Result<SignedAgain, std::string> sign_again(const SignOptions& options);

// The command with the arguments that follow its name. Returns the exit status:
// 0, 1 after an error line on standard error, 2 after the usage text.
int sign_command(std::span<const std::string> args);

}  // namespace dunmarr::tools
