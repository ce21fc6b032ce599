/*
 * Puts one platform's launcher executable into the launcher record and writes the record back,
 * signed when keys are given. publish_launcher_command turns the arguments into options and
 * publish_launcher does the work on them. It checks the options against the executable, loads the
 * record already there, builds the new entry and last sets the record-wide fields. The record file
 * is written only in the final step, so an error returned before that leaves it as it was.
 */
#include "tools/publish_launcher.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/files/hash.h"
#include "core/manifest/manifest.h"
#include "core/self_update/version.h"
#include "core/trust/ed25519.h"
#include "platform/text.h"
#include "tools/executable_version.h"
#include "tools/publish.h"

namespace dunmarr::tools {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk, with no line-end translation on Windows.
// nullopt means the file did not open; an empty file gives an empty string, which is left to the
// parser.
std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

Result<LauncherInfo, std::string> publish_launcher(const PublishLauncherOptions& options) {
    if (!parse_version(options.version))
        return "version " + options.version + " is not dotted numbers (such as 0.2.0)";
    if (std::find(kLauncherPlatforms.begin(), kLauncherPlatforms.end(), options.platform) ==
        kLauncherPlatforms.end()) {
        std::string known;
        for (const std::string_view key : kLauncherPlatforms)
            known += (known.empty() ? "" : ", ") + std::string(key);
        return "unknown platform key '" + options.platform + "' (launchers are built for " + known +
               ")";
    }
    // A record that names a launcher at another version than it is makes
    // every launcher of that version download it again at each start.
    auto carried = executable_version(options.executable, options.platform);
    if (!carried) return std::move(carried).error();
    if (!same_version(carried->text, options.version))
        return platform::path_text(options.executable) + " is version " + carried->text + ", not " +
               options.version;

    LauncherInfo info;
    std::error_code ec;
    if (fs::exists(options.record_file, ec)) {
        const auto bytes = read_whole(options.record_file);
        if (!bytes) return platform::path_text(options.record_file) + ": cannot be read";
        // A record that does not parse ends the run instead of counting as empty: starting afresh
        // would drop the other platforms' entries.
        auto parsed = parse_launcher_info(*bytes);
        if (!parsed)
            return platform::path_text(options.record_file) + ": " + parsed.error().display_text();
        info = std::move(*parsed);
    }

    LauncherEntry entry;
    // u8string gives UTF-8 on every platform; the append below turns its char8_t units into plain
    // chars.
    const std::u8string name = options.executable.filename().u8string();
    // Slashes at the end are cut and one is put back, so "builds//" and "builds" both give
    // "builds/<name>". An empty base, or one of slashes alone, gives the bare name without a
    // leading slash.
    entry.file.path = options.base_url;
    while (entry.file.path.ends_with('/')) entry.file.path.pop_back();
    if (!entry.file.path.empty()) entry.file.path += '/';
    entry.file.path += std::string(name.begin(), name.end());
    if (auto valid = check_manifest_path(entry.file.path); !valid)
        return valid.error().get_if<UpdateError::Manifest>()->message;

    auto state = hash_file(options.executable, kWholeFile);
    if (!state) return platform::path_text(options.executable) + ": " + state.error().message();
    entry.file.size = fs::file_size(options.executable, ec);
    if (ec) return platform::path_text(options.executable) + ": " + ec.message();
    entry.file.hash = state->finish_hex();
    // The entry is built new, so nothing of the replaced entry's signature is carried over.
    if (!options.keys.empty()) {
        auto signature = sign_launcher_hash(options.keys.front().pem, entry.file.hash);
        if (!signature) return "signing key: " + signature.error().message;
        entry.signature = std::move(*signature);
    }

    // Read once, so that the expiry and the default sequence count from the same instant.
    const UtcSeconds now = options.clock();
    // The old expiry is not kept: a record published without expires_in has none, even if the one
    // before had.
    info.expires_at_utc.reset();
    if (options.expires_in) info.expires_at_utc = utc_time_text(now + *options.expires_in);
    if (options.sequence) {
        info.sequence = options.sequence;
    } else {
        // Needs the sequence of the record loaded above. With the clock at 1000, an old sequence
        // of 400 gives 1000 and one of 1005 gives 1006.
        auto next = next_sequence(info.sequence, now);
        if (!next) return platform::path_text(options.record_file) + ": " + next.error();
        info.sequence = *next;
    }
    info.version = options.version;
    info.files[options.platform] = std::move(entry);
    // The signature covers exactly this text, so every change to `info` has to come before it is
    // made.
    if (auto written = write_signed(options.record_file, launcher_info_json(info), options.keys);
        !written)
        return std::move(written).error();
    return info;
}

int publish_launcher_command(std::span<const std::string> args) {
    PublishLauncherOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto option_value = [&](std::string_view option) -> std::optional<std::string> {
            // Takes the next argument whatever it looks like and moves the loop past it. `arg`
            // stays bound to the option itself.
            if (arg == option && i + 1 < args.size()) return args[++i];
            // "--version=0.2.0" gives "0.2.0"; "--versions" is not taken, as its next character is
            // no "=".
            if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')
                return arg.substr(option.size() + 1);
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kPublishLauncherUsage;
            return 0;
        }
        if (auto v = option_value("--version")) {
            options.version = std::move(*v);
        } else if (auto p = option_value("--platform")) {
            options.platform = std::move(*p);
        } else if (auto u = option_value("--base-url")) {
            options.base_url = std::move(*u);
        } else if (auto n = option_value("--sequence")) {
            options.sequence = parse_count(*n);
            if (!options.sequence) {
                std::cerr << "dunmarr-cli publish-launcher: --sequence takes an unsigned number\n";
                return 2;
            }
        } else if (auto d = option_value("--expires")) {
            options.expires_in = parse_duration(*d);
            if (!options.expires_in) {
                std::cerr << "dunmarr-cli publish-launcher: --expires takes a number with s, m, h "
                             "or d (such as 30d)\n";
                return 2;
            }
        } else if (auto k = option_value("--sign")) {
            auto key = read_signing_key(fs::path(std::u8string(k->begin(), k->end())));
            if (!key) {
                std::cerr << "publish-launcher: " << key.error() << "\n";
                return 1;
            }
            options.keys.push_back(std::move(*key));
        } else if (arg.starts_with("-") && arg != "-") {
            // A known option that comes last without its value ends here too, since option_value
            // gave nothing for it. A lone "-" is positional.
            std::cerr << "dunmarr-cli publish-launcher: unknown or incomplete option " << arg
                      << "\n"
                      << kPublishLauncherUsage;
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || options.version.empty() || options.platform.empty()) {
        std::cerr << kPublishLauncherUsage;
        return 2;
    }
    options.executable = fs::path(std::u8string(positional[0].begin(), positional[0].end()));
    options.record_file = fs::path(std::u8string(positional[1].begin(), positional[1].end()));
    auto info = publish_launcher(options);
    if (!info) {
        std::cerr << "publish-launcher: " << info.error() << "\n";
        return 1;
    }
    // Both lookups hold on success: publish_launcher has set this platform's entry, and each of
    // its two branches sets the sequence.
    const LauncherEntry& entry = info->files.at(options.platform);
    std::cout << "published launcher " << options.version << " for " << options.platform << " ("
              << entry.file.path << ", " << entry.file.size << " bytes) to " << positional[1]
              << ", sequence " << *info->sequence << "\n";
    if (!options.keys.empty())
        std::cout << "signed (" << positional[1] << ".sig); "
                  << trusted_keys_setting(options.keys) << "\n";
    return 0;
}

}  // namespace dunmarr::tools
