// `dunmarr-cli publish`: writes the game manifest that describes a game folder.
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

#include "core/base/constants.h"
#include "core/p2p/torrent.h"
#include "core/manifest/manifest.h"
#include "core/base/result.h"
#include "core/text/utc_time.h"
#include "tools/signing.h"

namespace dunmarr::tools {

inline constexpr std::string_view kPublishUsage =
    "usage: dunmarr-cli publish GAME_DIR MANIFEST_FILE --version V [--base-url U]\n"
    "                           [--sign KEY_FILE]... [--sequence N] [--expires DURATION]\n"
    "                           [--block-size B | --no-blocks] [--mirror URL]...\n"
    "                           [--dry-run] [--keep PATTERN]... [--activates-at UTC]\n"
    "                           [--p2p [--tracker URL]... [--torrent-min-size B]\n"
    "                           [--torrent-format v1|hybrid]]\n"
    "  Writes MANIFEST_FILE listing every regular file under GAME_DIR (path, size, SHA-256),\n"
    "  and prints what changed against the manifest it replaces. The publishing documents\n"
    "  beside MANIFEST_FILE (launcher.json, version.next.json, their .sig, blocks/) and\n"
    "  the folders of the executables launcher.json names are not game files.\n"
    "  --version V       the game version label shown to players\n"
    "  --base-url U      where the files are served, absolute or relative to the manifest's\n"
    "                    address (default: next to the manifest)\n"
    "  --sign KEY_FILE   Ed25519 private key (PEM); writes MANIFEST_FILE.sig with one\n"
    "                    signature per key given (launchers that trust keys need it)\n"
    "  --sequence N      the manifest's sequence number, never lower than an earlier one's\n"
    "                    (default: the time in seconds, or one more than MANIFEST_FILE's\n"
    "                    when that is higher)\n"
    "  --expires D       launchers that trust keys refuse the manifest after D: a number\n"
    "                    with s, m, h or d (30d); publish again before then\n"
    "  (maps)            files larger than 1 MiB get a map of their content-defined chunks\n"
    "                    in blocks/ beside MANIFEST_FILE, so that launchers fetch only the\n"
    "                    chunks they have nowhere in the folder, wherever they moved\n"
    "  --block-size B    block maps of B bytes a block instead, as earlier launchers read\n"
    "                    them (1048576 is usual): files larger than one block get one\n"
    "  --no-blocks       no maps\n"
    "  --mirror URL      another base address that serves the same files (repeatable),\n"
    "                    absolute or relative to the manifest's address like --base-url\n"
    "  --dry-run         hash and print what would be published; write nothing\n"
    "  --keep PATTERN    the files whose paths match are the player's once installed\n"
    "                    (repeatable; quote it): made when missing, never replaced or\n"
    "                    removed; * stands for any characters, / included, ? for one\n"
    "                    ('WTF/*', 'WTF/Config.wtf')\n"
    "  --activates-at T  announces the coming release (MANIFEST_FILE is version.next.json\n"
    "                    beside version.json, its files under a --base-url of their own):\n"
    "                    launchers fetch the files it changes ahead and move them into\n"
    "                    place once version.json names them; T is when it applies, in UTC\n"
    "                    (2027-01-10T18:00:00Z); without --expires it expires then\n"
    "  --p2p             files of at least 8 MiB get a torrent in torrents/ beside\n"
    "                    MANIFEST_FILE (web seeds: their absolute addresses), so that\n"
    "                    players share them; torrents/whitelist.txt lists their info-hashes\n"
    "  --tracker URL     a tracker the torrents name (repeatable)\n"
    "  --torrent-min-size B  the smallest file that gets a torrent, in bytes\n"
    "  --torrent-format F    v1 (default: every client can seed it) or hybrid (v1 and v2;\n"
    "                    Transmission 3 and aria2 cannot)\n";

// The current UTC time, in whole seconds.
UtcSeconds utc_now();
// The sequence a document gets by default: the time in seconds, or one above
// the sequence of the document it replaces when that is not below it, so that
// a document restored from a backup still goes above every one published
// since. The error is a one-line text (the previous one is the highest there is).
Result<std::uint64_t, std::string> next_sequence(std::optional<std::uint64_t> previous,
                                                 UtcSeconds now);
// Decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view text);
// "30d", "12h", "90m", "3600s": a positive number of seconds, at most about a
// hundred years.
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

struct PublishOptions {
    std::filesystem::path game_dir;
    std::string version;
    std::string base_url;
    unsigned threads = 0;  // hashing threads; 0 chooses from the processor count
    // nullopt: next_sequence of the replaced manifest; for an announcement
    // (activates_at) also above the version.json beside it
    std::optional<std::uint64_t> sequence;
    std::optional<std::chrono::seconds> expires_in;  // the expiry, from now; nullopt: none
    std::vector<SigningKey> keys;                     // sign MANIFEST_FILE.sig with each
    std::uint64_t block_size = kDefaultBlockSize;     // of the block maps; 0: none
    bool chunk_maps = true;  // chunk maps; false: block maps of block_size, if any
    std::vector<std::string> mirrors;                 // the manifest's `mirrors`
    bool dry_run = false;                             // hash and compare, write nothing
    // Torrents for the files of at least torrent_min_size bytes, with these
    // trackers (see publish).
    bool p2p = false;
    std::vector<std::string> trackers;
    std::uint64_t torrent_min_size = kDefaultTorrentMinSize;
    TorrentFormat torrent_format = TorrentFormat::V1;
    std::function<UtcSeconds()> clock = utc_now;      // the time stamped and the default sequence
    std::vector<std::string> keep;  // patterns (matches_path_pattern) of the files marked `keep`
    // The coming release's announcement: when it applies (`activatesAtUtc`),
    // which is also its expiry unless expires_in is given.
    std::optional<UtcSeconds> activates_at;
};

// Whether a manifest path matches a --keep pattern: "*" stands for any run of
// characters, "/" included, "?" for one character; anything else for itself,
// letter case included.
bool matches_path_pattern(std::string_view pattern, std::string_view path);

// What a publication holds, and what changed against the manifest it
// replaces, as the command prints it.
struct PublishSummary {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;  // the files' sizes added up
    struct Against {
        std::uint64_t added = 0;
        std::uint64_t changed = 0;  // listed in both, another size or SHA-256
        std::uint64_t removed = 0;
        // What a launcher whose folder holds the replaced release downloads:
        // new and changed files whole; or, of a file with a chunk map, the
        // map and the chunks that no file the new release changes or drops
        // holds; or, of a file with a block map on both sides, the blocks
        // that differ and the map.
        std::uint64_t fetch_bytes = 0;
    };
    std::optional<Against> previous;    // nullopt: no replaced manifest, or it does not read
    std::vector<std::string> left_out;  // the launcher's folders and files skipped, "bin/"
    std::vector<std::string> notes;     // one line each, for standard error
};

// The lines the command prints for a publication to manifest_file.
std::string summary_text(const PublishSummary& summary, const Manifest& manifest,
                         std::string_view manifest_file, bool dry_run);

// The manifest of every regular file under the game folder (links to files
// are followed, linked folders are not entered),
// paths "/"-separated and in byte order, hashes in lower case. The launcher's
// own files are left out: the state file and its ".tmp" twin,
// "launcher.local.json", ".launcher-update" and ".launcher-write-test" at the
// top (letters in any case), every file ending in ".part", and the paths in
// `skip` (manifest path texts; one ending in "/" skips the block maps in that
// folder: names of 64 hexadecimal digits, and their ".tmp" twins; one ending
// in "/*" skips everything in that folder). Files
// larger than options.block_size get a block map, and those a pattern of
// options.keep matches are marked `keep` (a pattern that matches no file is
// an error, as it would be a mistyped one); `maps`, when given, receives
// each file's map (empty for none), in the order of the manifest's files. A path the launcher would
// refuse is an error, as is a file that changes size while it is read. Errors are one-line texts.
Result<Manifest, std::string> build_manifest(const PublishOptions& options,
                                             std::span<const std::string> skip = {},
                                             std::vector<std::string>* maps = nullptr);

// build_manifest, stamped with the current UTC time, its sequence, expiry and
// activation time (one that has passed is an error),
// its block maps written to "blocks/<map SHA-256>" beside manifest_file (one
// already there is kept), then written to manifest_file as manifest_json
// writes it, through a ".tmp" twin and a rename, and with keys
// its signature document to "<manifest_file>.sig" (write_signed). With
// options.dry_run nothing is written. With options.p2p every file of at
// least options.torrent_min_size bytes gets a torrent (make_torrent: its web
// seeds the file's addresses on the base address and the mirrors that are
// absolute, its trackers options.trackers), written to
// "torrents/<SHA-256>.torrent" beside manifest_file and named in its entry;
// the same content and addresses give the same torrent, so the swarm of a
// file that did not change goes on. "torrents/whitelist.txt" lists their
// info-hashes as a tracker's whitelist takes them (opentracker's
// access.whitelist), one a line. A manifest file inside the game folder
// lists none of the publishing documents beside it: itself, "launcher.json",
// "version.next.json", their ".sig" and ".tmp" twins, the block maps, the torrents, and of
// every executable that a readable "launcher.json" there names, its top
// folder ("bin/" of "bin/0.2.0/DunMarr.exe", so older versions' too) or, at
// the top, the file. `summary`, when given, receives what was published.
Result<Manifest, std::string> publish(const PublishOptions& options,
                                      const std::filesystem::path& manifest_file,
                                      PublishSummary* summary = nullptr);

// Writes bytes to "<path>.tmp" and renames it over path; the error is a one-line text.
std::optional<std::string> write_file_replacing(const std::filesystem::path& path,
                                                const std::string& bytes);

// The command with the arguments that follow its name. Returns the exit status:
// 0, 1 after an error line on standard error, 2 after the usage text.
int publish_command(std::span<const std::string> args);

}  // namespace dunmarr::tools
