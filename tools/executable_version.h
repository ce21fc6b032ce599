// The launcher version an executable carries, read from its bytes: the tool
// that publishes a launcher never runs the file it publishes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace dunmarr::tools {

// The platform keys of launcher.json that a launcher is built for.
inline constexpr std::array<std::string_view, 2> kLauncherPlatforms = {"linux-x64", "windows-x64"};

// The largest executable read, and the largest version resource.
inline constexpr std::uint64_t kMaxExecutableBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxVersionResourceBytes = 64 * 1024;

// A version found in an executable, as its text.
struct FoundVersion {
    std::string text;
};

// A Windows executable's product version from its version resource
// (VS_FIXEDFILEINFO of the first RT_VERSION resource), as "M.m.p.b". Every
// header, directory and offset is checked against the image's bounds; the
// error is a one-line text. `machine`, when given, receives the COFF machine.
Result<FoundVersion, std::string> pe_product_version(std::string_view image,
                                                     std::uint16_t* machine = nullptr);

// The version that a launcher of this project embeds in its image
// ("dunmarr-launcher-version=" and the version, then a NUL): exactly one
// distinct such version, else an error text.
Result<FoundVersion, std::string> embedded_launcher_version(std::string_view image);

// Whether two dotted versions name the same one, trailing zero pieces aside
// ("0.5.0" is "0.5.0.0"); unreadable ones are never the same.
bool same_version(std::string_view a, std::string_view b);

// The version of the executable published for `platform` (a key of
// kLauncherPlatforms): the version resource of a Windows x64 executable, the
// embedded version of a Linux x86-64 one. A file of another kind, larger
// than kMaxExecutableBytes or without a version is an error text.
Result<FoundVersion, std::string> executable_version(const std::filesystem::path& file,
                                                     std::string_view platform);

}  // namespace dunmarr::tools
