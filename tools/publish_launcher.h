// `dunmarr-cli publish-launcher`: adds or replaces one platform's executable in
// the launcher version record ("launcher.json").
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/self_update/launcher_record.h"

namespace dunmarr::tools {

inline constexpr std::string_view kPublishLauncherUsage =
    "usage: dunmarr-cli publish-launcher EXECUTABLE LAUNCHER_JSON --version V --platform KEY\n"
    "                                    [--base-url U] [--sign KEY_FILE]\n"
    "  Sets LAUNCHER_JSON's version to V and its entry for KEY (linux-x64, windows-x64)\n"
    "  to EXECUTABLE's size and SHA-256; the other platforms' entries stay.\n"
    "  --base-url U    folder of the executable relative to LAUNCHER_JSON's address\n"
    "                  (default: next to it); the entry's path is U/<file name>\n"
    "  --sign KEY_FILE Ed25519 private key (PEM) that signs the SHA-256; launchers built\n"
    "                  with DUNMARR_UPDATE_PUBLIC_KEY accept only signed executables\n";

struct PublishLauncherOptions {
    std::filesystem::path executable;
    std::filesystem::path record_file;
    std::string version;
    std::string platform;
    std::string base_url;                    // relative folder; empty: next to the record
    std::optional<std::string> private_key;  // PEM text
};

// Reads the existing record (a missing file counts as an empty one), sets the
// version and the platform's entry (path, size, lower-case SHA-256, signature
// when a key is given) and writes it through a ".tmp" twin and a rename. The
// version must be readable by the launcher and the entry's path must pass the
// game folder's path rules. Errors are one-line texts.
Result<LauncherInfo, std::string> publish_launcher(const PublishLauncherOptions& options);

// The command with the arguments that follow its name. Returns the exit status:
// 0, 1 after an error line on standard error, 2 after the usage text.
int publish_launcher_command(std::span<const std::string> args);

}  // namespace dunmarr::tools
