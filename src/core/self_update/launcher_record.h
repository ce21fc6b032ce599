// The launcher version record ("launcher.json") published next to the game
// manifest, and the decision whether it offers a newer launcher.
#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/manifest/manifest.h"
#include "core/base/update_error.h"

namespace dunmarr {

// The largest record fetched or read. One platform's entry takes some 300
// bytes (path, size, 64-digit hash, 128-digit signature), so a record for a
// handful of platforms is a few KiB; this leaves room to spare and keeps the
// tree the record is read into small whatever its shape.
inline constexpr std::uint64_t kMaxLauncherRecordBytes = 64 * 1024;

// One platform's executable in the record.
struct LauncherEntry {
    ManifestFile file;      // path (relative to the record's address), size, hash as published
    std::string signature;  // optional "signature" member: Ed25519, hexadecimal; empty when absent
    bool operator==(const LauncherEntry&) const = default;
};

struct LauncherInfo {
    std::string version;                         // the newest launcher version
    std::map<std::string, LauncherEntry> files;  // by platform key ("linux-x64", "windows-x64")
    std::optional<std::uint64_t> sequence{};      // `sequence`: never lower than an earlier record's
    std::optional<std::string> expires_at_utc{};  // `expiresAtUtc`: RFC 3339, refused after it
    bool operator==(const LauncherInfo&) const = default;
};

// A newer launcher to install.
struct LauncherUpdate {
    std::string version;   // as published
    boost::urls::url url;  // where the executable is downloaded from
    LauncherEntry entry;
};

// The record's address: "launcher.json" resolved against the manifest address
// (the same folder; appended to an address that ends in "/").
UpdateResult<boost::urls::url> launcher_record_url(boost::urls::url_view manifest_url);

// Reads the record: one object with `version` (string) and `files` (object of
// entries with `path` string, `size` unsigned integer, `hash` string and an
// optional `signature` string) required, `sequence` (unsigned integer) and
// `expiresAtUtc` (string) optional; other members are skipped; a repeated
// member, a wrong type or more than kMaxLauncherRecordBytes is an error.
// Errors are UpdateError::Manifest whose message is "launcher.json: " and the
// reason. Hashes are kept as published.
UpdateResult<LauncherInfo> parse_launcher_info(std::string_view bytes);

// nullopt when the record offers nothing newer for this platform: an
// unreadable version on either side, a version not above `current_version`,
// or no entry for `platform_key`. Otherwise the entry's path must pass the
// game folder's path rules (check_manifest_path: that rule's error), and its
// "/"-separated segments, each percent-encoded, are resolved against the
// record's address.
UpdateResult<std::optional<LauncherUpdate>> check_launcher_update(const LauncherInfo& info,
                                                                  boost::urls::url_view record_url,
                                                                  std::string_view platform_key,
                                                                  std::string_view current_version);

// The record as `dunmarr-cli publish-launcher` writes it: indented JSON, the
// members version, expiresAtUtc and sequence (when set), then files, each
// entry path, size, hash and signature when there is one; a final line feed.
std::string launcher_info_json(const LauncherInfo& info);

}  // namespace dunmarr
