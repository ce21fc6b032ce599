// `dunmarr-cli publish-launcher`: adds or replaces one platform's executable in
// the launcher version record ("launcher.json").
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
#include "core/self_update/launcher_record.h"
#include "tools/publish.h"
#include "tools/signing.h"

namespace dunmarr::tools {

inline constexpr std::string_view kPublishLauncherUsage =
    "usage: dunmarr-cli publish-launcher EXECUTABLE LAUNCHER_JSON --version V --platform KEY\n"
    "                                    [--base-url U] [--sign KEY_FILE]...\n"
    "                                    [--sequence N] [--expires DURATION]\n"
    "  Sets LAUNCHER_JSON's version to V and its entry for KEY (linux-x64, windows-x64)\n"
    "  to EXECUTABLE's size and SHA-256; the other platforms' entries stay. V must be the\n"
    "  version EXECUTABLE carries (its version resource on Windows, the version the\n"
    "  build embeds on Linux); the file is read, never run.\n"
    "  --base-url U    folder of the executable relative to LAUNCHER_JSON's address\n"
    "                  (default: next to it); the entry's path is U/<file name>\n"
    "  --sign KEY_FILE Ed25519 private key (PEM); writes LAUNCHER_JSON.sig with one\n"
    "                  signature per key given, over the whole record (launchers that\n"
    "                  trust keys need it); the first key also signs the entry's SHA-256\n"
    "  --sequence N    the record's sequence number, never lower than an earlier one's\n"
    "                  (default: the time in seconds, or one more than LAUNCHER_JSON's\n"
    "                  when that is higher)\n"
    "  --expires D     launchers refuse the record after D: a number with s, m, h or d\n"
    "                  (30d); publish again before then\n";

struct PublishLauncherOptions {
    std::filesystem::path executable;
    std::filesystem::path record_file;
    std::string version;
    std::string platform;
    std::string base_url;                    // relative folder; empty: next to the record
    std::vector<SigningKey> keys;            // sign LAUNCHER_JSON.sig with each
    std::optional<std::uint64_t> sequence;   // nullopt: next_sequence of the replaced record
    std::optional<std::chrono::seconds> expires_in;  // the expiry, from now; nullopt: none
    std::function<UtcSeconds()> clock = utc_now;     // the expiry's start and the default sequence
};

// Refuses a platform key not in kLauncherPlatforms and an executable whose
// own version (executable_version) is not options.version. Then reads the
// existing record (a missing file counts as an empty one), sets the
// version, the sequence and expiry (as `publish` does for the manifest), and
// the platform's entry (path, size, lower-case SHA-256, and with
// keys the first key's signature of that hash, which launchers built with the
// former single-key setting check) and writes it and, with keys, its signature
// document (write_signed). The
// version must be readable by the launcher and the entry's path must pass the
// game folder's path rules. Errors are one-line texts.
Result<LauncherInfo, std::string> publish_launcher(const PublishLauncherOptions& options);

// The command with the arguments that follow its name. Returns the exit status:
// 0, 1 after an error line on standard error, 2 after the usage text.
int publish_launcher_command(std::span<const std::string> args);

}  // namespace dunmarr::tools
