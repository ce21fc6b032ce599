/*
 * Renews a published manifest or launcher record: a new sequence and expiry go in, and the
 * document is written again with fresh signatures. sign_command collects the options; sign_again
 * reads the document, learns its kind by trying the two parsers, updates the parsed form and hands
 * its new text to write_signed. The hashes in the document are taken over as they stand, since the
 * files they describe are not opened. Each refusal in sign_again comes before that write.
 */
#include "tools/sign.h"

#include <fstream>
#include <iostream>

#include "core/base/build_settings.h"
#include "core/manifest/manifest.h"
#include "core/self_update/launcher_record.h"
#include "core/text/diagnostic.h"
#include "core/trust/ed25519.h"
#include "platform/text.h"

namespace dunmarr::tools {

namespace fs = std::filesystem;

namespace {

// The document, when it is no larger than `limit`; else nullopt and why.
std::optional<std::string> read_document(const fs::path& path, std::uint64_t limit,
                                         std::string& error) {
    // The size is checked before the buffer is made, so a file over the limit is never read into
    // memory.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = platform::path_text(path) + ": " + ec.message();
        return std::nullopt;
    }
    if (size > limit) {
        error = platform::path_text(path) + ": larger than a launcher takes (" +
                std::to_string(size) + " bytes)";
        return std::nullopt;
    }
    // Exactly `size` bytes are asked for. A file that does not open, or has shrunk since it was
    // measured, fails the read and gives the same error; an empty file gives an empty string.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        error = platform::path_text(path) + ": cannot be read";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

Result<SignedAgain, std::string> sign_again(const SignOptions& options) {
    if (options.keys.empty()) return std::string("no signing key given (--sign KEY_FILE)");
    // The kind is not known until the document is parsed, so the larger limit applies here and
    // each branch below checks its own.
    const std::uint64_t limit = std::max(build::kMaxDocumentBytes, kMaxLauncherRecordBytes);
    std::string error;
    auto bytes = read_document(options.document, limit, error);
    if (!bytes) return error;
    const std::string name = platform::path_text(options.document);
    const UtcSeconds now = options.clock();

    // A launcher record's `files` is an object and a manifest's an array:
    // at most one of the two readers takes the document.
    auto manifest = parse_manifest(*bytes);
    // With a manifest in hand the record is only an empty filler that counts as a success; from
    // here on `manifest` alone decides the kind.
    auto record =
        manifest ? UpdateResult<LauncherInfo>(LauncherInfo{}) : parse_launcher_info(*bytes);
    if (!manifest && !record)
        return name + ": neither a manifest (" + manifest.error().display_text() +
               ") nor a launcher record (" + record.error().display_text() + ")";
    // Refers into the parsed document, so it shows the old expiry only until the branches below
    // assign that field.
    const std::optional<std::string>& expiry =
        manifest ? manifest->expires_at_utc : record->expires_at_utc;
    if (expiry && !options.expires_in)
        return name + ": it expires (" + *expiry + "); give --expires for the new expiry";
    // Stays empty only for a document that had no expiry; one without an expiry gains one when
    // expires_in is given.
    std::optional<std::string> expires;
    if (options.expires_in) expires = utc_time_text(now + *options.expires_in);
    // A sequence given in the options is used as it is. Otherwise the old one decides: with the
    // clock at 1000, an old 1005 gives 1006.
    const auto sequence =
        [&](std::optional<std::uint64_t> old) -> Result<std::uint64_t, std::string> {
        if (options.sequence) return *options.sequence;
        auto next = next_sequence(old, now);
        if (!next) return name + ": " + next.error();
        return *next;
    };

    SignedAgain result;
    std::string text;
    if (manifest) {
        // Signed again only as a launcher would take it.
        if (auto checked = validate_manifest(*manifest); !checked)
            return name + ": " + checked.error().display_text();
        // Narrower than the check in read_document, which let through the larger of the two kinds.
        if (bytes->size() > build::kMaxDocumentBytes)
            return name + ": larger than a launcher takes";
        auto next = sequence(manifest->sequence);
        if (!next) return std::move(next).error();
        manifest->sequence = *next;
        manifest->expires_at_utc = expires;
        manifest->generated_at_utc = utc_time_text(now);
        text = manifest_json(*manifest);
        // `kind` is a string_view, which is fine with a literal, as that lives as long as the
        // program.
        result = {"manifest", *next, expires};
    } else {
        if (bytes->size() > kMaxLauncherRecordBytes) return name + ": larger than a launcher takes";
        auto next = sequence(record->sequence);
        if (!next) return std::move(next).error();
        record->sequence = *next;
        record->expires_at_utc = expires;
        // Launchers of the former single-key setting check each entry's own signature.
        for (auto& [platform_key, entry] : record->files) {
            // Entry signatures have to be in place before the text is made, because the document's
            // signature covers them. A key that fails midway returns before anything is written.
            auto signature = sign_launcher_hash(options.keys.front().pem, entry.file.hash);
            if (!signature) return "signing key: " + signature.error().message;
            entry.signature = std::move(*signature);
        }
        text = launcher_info_json(*record);
        result = {"launcher record", *next, expires};
    }
    if (auto written = write_signed(options.document, text, options.keys); !written)
        return std::move(written).error();
    return result;
}

int sign_command(std::span<const std::string> args) {
    SignOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Accepts "--expires 30d" and "--expires=30d" alike. The first form moves i past the
        // value; a value that is missing gives nullopt and falls through to the unknown option
        // branch.
        const auto option_value = [&](std::string_view option) -> std::optional<std::string> {
            if (arg == option && i + 1 < args.size()) return args[++i];
            if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')
                return arg.substr(option.size() + 1);
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kSignUsage;
            return 0;
        }
        if (auto k = option_value("--sign")) {
            auto key = read_signing_key(fs::path(std::u8string(k->begin(), k->end())));
            if (!key) {
                write_diagnostic("sign: ", key.error());
                return 1;
            }
            options.keys.push_back(std::move(*key));
        } else if (auto d = option_value("--expires")) {
            // "30d" becomes 30 * 86400 = 2592000 seconds, counted from the clock when sign_again
            // runs, not from the old expiry.
            options.expires_in = parse_duration(*d);
            if (!options.expires_in) {
                std::cerr << "dunmarr-cli sign: --expires takes a number with s, m, h or d "
                             "(such as 30d)\n";
                return 2;
            }
        } else if (auto n = option_value("--sequence")) {
            options.sequence = parse_count(*n);
            if (!options.sequence) {
                std::cerr << "dunmarr-cli sign: --sequence takes an unsigned number\n";
                return 2;
            }
        } else if (arg.starts_with("-") && arg != "-") {
            std::cerr << "dunmarr-cli sign: unknown or incomplete option " << arg << "\n"
                      << kSignUsage;
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    // A missing key is a usage error here; sign_again has its own check for callers that do not
    // come through the command.
    if (positional.size() != 1 || options.keys.empty()) {
        std::cerr << kSignUsage;
        return 2;
    }
    // The argument is taken as UTF-8, not in the system's narrow encoding, which can differ on
    // Windows.
    options.document = fs::path(std::u8string(positional[0].begin(), positional[0].end()));
    auto signed_again = sign_again(options);
    if (!signed_again) {
        write_diagnostic("sign: ", signed_again.error());
        return 1;
    }
    std::cout << "signed " << positional[0] << " (" << signed_again->kind << ") and "
              << positional[0] << ".sig, sequence " << signed_again->sequence << ", "
              << (signed_again->expires_at_utc ? "expires " + *signed_again->expires_at_utc
                                               : std::string("no expiry"))
              << "; " << trusted_keys_setting(options.keys) << "\n";
    return 0;
}

}  // namespace dunmarr::tools
