/*
 * Turns a game folder into a manifest and writes it with the maps and torrents it names.
 * publish_command fills PublishOptions from the arguments and calls publish, which decides what to
 * skip, reads the manifest being replaced, has build_manifest hash the files on several threads,
 * compares old with new, and settles times and sequence. The vector of maps runs parallel to the
 * manifest's files, and that shared index ties the steps together. Writing comes last, with the
 * manifest after everything it refers to, and a dry run stops before it. Failures travel back as
 * texts.
 */
#include "tools/publish.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/base/constants.h"
#include "core/chunks/chunk_map.h"
#include "core/files/file_metadata.h"
#include "core/files/hash.h"
#include "core/files/sha256.h"
#include "core/manifest/manifest_url.h"
#include "core/self_update/launcher_record.h"
#include "core/text/diagnostic.h"
#include "core/text/utc_time.h"
#include "platform/text.h"
#include "platform/work_queue.h"

namespace dunmarr::tools {

namespace fs = std::filesystem;

namespace {

std::string io_message(const fs::path& path, const std::error_code& ec) {
    return platform::path_text(path) + ": " + ec.message();
}

std::string utf8_of(const fs::path& path) {
    // The generic form uses "/" on every system, as manifest paths do.
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// A file of the block maps folder: a map's name (64 lower-case hexadecimal
// digits), or its temporary twin.
bool is_block_map_name(std::string_view name) {
    // A leftover of an interrupted write is recognised like the finished map, so it does not get
    // listed as a game file.
    if (name.ends_with(kTempSuffix)) name.remove_suffix(kTempSuffix.size());
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The regular files under the folder as (manifest path, local path), in byte order of the path.
Result<std::vector<std::pair<std::string, fs::path>>, std::string> list_files(
    const fs::path& game_dir, std::span<const std::string> skip) {
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    // An error here leaves the loop unentered, and one from increment ends it; both are reported
    // after the loop instead of returning a partial list.
    fs::recursive_directory_iterator it(game_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        // Folders are walked but not listed themselves. An entry whose kind cannot be read counts
        // as no regular file and is passed over.
        if (!it->is_regular_file(kind_ec)) continue;
        std::string path = utf8_of(it->path().lexically_relative(game_dir));
        if (!platform::is_valid_utf8(path))
            return "file name is not valid UTF-8: " + platform::path_text(it->path());
        const bool skipped = std::any_of(skip.begin(), skip.end(), [&](const std::string& s) {
            if (s.ends_with("/*"))
                return path.starts_with(std::string_view(s).substr(0, s.size() - 1));
            return s.ends_with('/') ? path.starts_with(s) && is_block_map_name(path.substr(s.size()))
                                    : path == s;
        });
        if (is_reserved_path(path) || skipped) continue;
        files.emplace_back(std::move(path), it->path());
    }
    if (ec) return io_message(game_dir, ec);
    // Sorting makes the manifest independent of the order in which the file system returns
    // entries. The paths are distinct, so the second member does not affect the order.
    std::sort(files.begin(), files.end());
    return files;
}

// Size and SHA-256 of one file, and its map: a chunk map when it is larger
// than kChunkMapAfter and chunk maps are asked for, else a block map when it
// is larger than one block. The size is read before and after hashing so
// that a file being written meanwhile is noticed.
std::optional<std::string> hash_entry(const fs::path& local, ManifestFile& entry,
                                      const PublishOptions& options, std::string& map,
                                      std::stop_token stop) {
    // The metadata is taken first, both to choose the kind of map and to compare with after
    // hashing.
    auto before = read_file_metadata(local);
    if (!before) return io_message(local, before.error());
    const bool chunks = options.chunk_maps && before->size > kChunkMapAfter;
    // A chunk map rules out a block map, so a file gets at most one of them. A file of exactly one
    // block gets no block map, since its own hash already covers that block.
    const bool blocks =
        !chunks && options.block_size > 0 && before->size > options.block_size;
    // Begins as an empty hash that cut_file is handed to fill while it cuts, so one pass over the
    // file serves both. A failure replaces it with the error, which the shared check below
    // reports.
    Result<Sha256, std::error_code> state = Sha256();
    if (chunks) {
        ChunkMap chunk_map;
        auto cut = cut_file(
            local, chunk_map.sizes,
            [&](std::uint64_t, const Chunk& chunk) { chunk_map.chunks.push_back(chunk); },
            &*state, stop);
        if (!cut) state = cut.error();
        map = write_chunk_map(chunk_map);
    } else {
        state = blocks ? hash_file_blocks(local, options.block_size, map, stop)
                       : hash_file(local, kWholeFile, stop);
    }
    if (!state) return io_message(local, state.error());
    auto after = read_file_metadata(local);
    if (!after) return io_message(local, after.error());
    // The time is compared as well as the size, because a file can be rewritten without changing
    // its length.
    if (before->size != after->size || before->modified != after->modified)
        return platform::path_text(local) + ": changed while it was being read";
    // The entry is filled in only after the last check, so a failed file leaves it without size
    // and hash.
    entry.size = before->size;
    entry.hash = state->finish_hex();
    if (chunks || blocks) {
        // A map is known by the SHA-256 of its own bytes; publish uses the same text as the map's
        // file name.
        Sha256 map_hash;
        map_hash.update(map.data(), map.size());
        if (chunks) {
            entry.chunk_map = map_hash.finish_hex();
        } else {
            // The block size is recorded only together with a block map, which could not be read
            // without it.
            entry.block_size = options.block_size;
            entry.block_map = map_hash.finish_hex();
        }
    }
    return std::nullopt;
}

}  // namespace

// The whole path has to match, and "*" also crosses "/". Remembering the latest "*" is enough, as
// an earlier one need not be tried again. For "*.cfg" and "a.b.cfg", the "*" first takes "a"; the
// "." matches but "b" is not "c", so it grows to "a." and then "a.b", after which the rest fits.
bool matches_path_pattern(std::string_view pattern, std::string_view path) {
    // The classic walk: on a mismatch after a "*", that "*" takes one more character.
    const auto step = [](std::string_view text, std::size_t at) {
        // One character: a UTF-8 lead byte and its continuation bytes.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        return at;
    };
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < path.size()) {
        // Tested before the plain comparison, so a "*" in the pattern is a wildcard even where the
        // path has that character itself. It starts out taking nothing.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            // Moves by a whole character, so "?" matches an accented letter that takes two bytes
            // in UTF-8.
            t = step(path, t);
        } else if (p < pattern.size() && pattern[p] == path[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Goes back to just after the "*" and compares again from one character further on.
            // resume moves forward each time, so the walk ends.
            p = star + 1;
            t = resume = step(path, resume);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Pattern left over here needs more text than the path has: "ab?" does not match "ab", while
    // "ab*" does.
    return p == pattern.size();
}

UtcSeconds utc_now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

namespace {

// The manifest that manifest_file holds now: nullopt when there is no file;
// an error text when it cannot be read as a manifest.
Result<std::optional<Manifest>, std::string> previous_manifest(const fs::path& manifest_file) {
    std::error_code ec;
    // Only a clear "not there" counts as no manifest. If the check itself fails, reading is tried,
    // so trouble with the disk is not taken for a first release.
    if (!fs::exists(manifest_file, ec) && !ec) return std::optional<Manifest>{};
    // Far larger than any manifest a launcher takes: not a document to read whole.
    constexpr std::uintmax_t kLimit = std::uintmax_t{1} << 30;
    const auto size = fs::file_size(manifest_file, ec);
    if (!ec && size > kLimit) return platform::path_text(manifest_file) + ": too large";
    std::ifstream in(manifest_file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Covers a size that could not be taken and a file that did not open. Without this check the
    // empty text would go to the parser and give a misleading message.
    if (ec || (!in && !in.eof())) return platform::path_text(manifest_file) + ": cannot be read";
    auto manifest = parse_manifest(bytes);
    if (!manifest)
        return platform::path_text(manifest_file) + ": " + manifest.error().display_text();
    return std::optional<Manifest>(std::move(*manifest));
}

// Missing, too large and unreadable all give nullopt. The comparisons below then fall back to a
// higher estimate, and the launcher record's reader turns it into a note. A file of exactly
// `limit` bytes is accepted.
std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

// The bytes a launcher holding `before` fetches to make it `after`: the whole
// file, or with a map of both of the same block size (the old one still in
// maps_folder), the blocks whose hash differs and the new map.
std::uint64_t fetch_bytes(const ManifestFile& before, const ManifestFile& after,
                          const std::string& after_map, const fs::path& maps_folder) {
    // Without two comparable maps the whole file is counted. The last test also keeps the division
    // below from dividing by zero, as both block sizes are equal by then.
    if (after.block_map.empty() || after_map.empty() || before.block_map.empty() ||
        before.block_size != after.block_size || after.block_size == 0)
        return after.size;
    // Rounded up, since a last partial block has a hash too: 10 MiB in blocks of 4 MiB make 3
    // blocks and a map of 96 bytes, at 32 bytes a hash.
    const std::uint64_t old_blocks = (before.size + before.block_size - 1) / before.block_size;
    const auto old_map = read_small_file(maps_folder / before.block_map, old_blocks * 32);
    // A map of another length does not describe the old file, so it is not used for the
    // comparison.
    if (!old_map || old_map->size() != old_blocks * 32) return after.size;
    // The new map has to be fetched before any block can be compared, so the count begins with it.
    std::uint64_t bytes = after_map.size();
    for (std::uint64_t block = 0; block * 32 < after_map.size(); ++block) {
        // Blocks beyond the old map's end count as changed, which covers a file that has grown.
        const bool same = (block + 1) * 32 <= old_map->size() &&
                          old_map->compare(block * 32, 32, after_map, block * 32, 32) == 0;
        // The last block may be shorter: block 2 of a 10 MiB file in 4 MiB blocks adds 2 MiB.
        if (!same) bytes += std::min(after.block_size, after.size - block * after.block_size);
    }
    return std::min(bytes, after.size + after_map.size());
}

// The chunks of the old release's files that a launcher may take: those of
// the files the new release changes or no longer lists, from their maps
// still in maps_folder.
std::set<Sha256::Digest> old_chunks(const Manifest& before, const Manifest& after,
                                    const fs::path& maps_folder) {
    // The keys are views of paths in after.files, so `after` must stay unchanged while this map is
    // in use.
    std::map<std::string_view, const ManifestFile*> listed;
    for (const ManifestFile& file : after.files) listed.emplace(file.path, &file);
    std::set<Sha256::Digest> chunks;
    for (const ManifestFile& file : before.files) {
        if (file.chunk_map.empty()) continue;
        const auto found = listed.find(file.path);
        if (found != listed.end() && found->second->hash == file.hash) continue;
        const auto bytes = read_small_file(maps_folder / file.chunk_map, kMaxChunkMapSize);
        // An old map that is gone or does not parse is no error. Its chunks are merely not
        // credited, and the estimate comes out higher.
        if (!bytes) continue;
        auto map = parse_chunk_map(*bytes, file.size);
        if (!map) continue;
        for (const Chunk& chunk : map->chunks) chunks.insert(chunk.digest);
    }
    return chunks;
}

// What a launcher fetches of a file with a chunk map: the map and the chunks
// none of `old` is; nullopt when the map does not read.
std::optional<std::uint64_t> chunk_fetch_bytes(const ManifestFile& after,
                                               const std::string& after_map,
                                               const std::set<Sha256::Digest>& old) {
    auto map = parse_chunk_map(after_map, after.size);
    if (!map) return std::nullopt;
    std::uint64_t bytes = after_map.size();
    // A chunk is credited wherever it came from: content moved from one old file into another new
    // one costs nothing.
    for (const Chunk& chunk : map->chunks)
        if (!old.contains(chunk.digest)) bytes += chunk.size;
    return std::min(bytes, after.size + after_map.size());
}

// Files are matched by path alone, so a renamed file counts as one added and one removed. `maps`
// holds the new maps from memory, because they have not been written to maps_folder at this point.
PublishSummary::Against compare(const Manifest& before, const Manifest& after,
                                std::span<const std::string> maps, const fs::path& maps_folder) {
    PublishSummary::Against against;
    const std::set<Sha256::Digest> chunks = old_chunks(before, after, maps_folder);
    // Starts with all the old files and loses each one the new manifest lists; what remains at the
    // end was removed.
    std::map<std::string_view, const ManifestFile*> old_files;
    for (const ManifestFile& file : before.files) old_files.emplace(file.path, &file);
    for (std::size_t i = 0; i < after.files.size(); ++i) {
        const ManifestFile& file = after.files[i];
        // The conditional makes a temporary string, which the reference keeps alive until the end
        // of this turn.
        const std::string& map = i < maps.size() ? maps[i] : std::string();
        const auto found = old_files.find(file.path);
        const ManifestFile* old = found == old_files.end() ? nullptr : found->second;
        if (old) {
            // `old` stays valid after this, since it points into before.files and not into the
            // map.
            old_files.erase(found);
            // Hashes are compared in lower case: an older tool may have written them otherwise.
            std::string old_hash = old->hash;
            std::transform(old_hash.begin(), old_hash.end(), old_hash.begin(),
                           [](char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; });
            // An unchanged file adds nothing to the bytes, even if its map is new or of another
            // kind.
            if (old->size == file.size && old_hash == file.hash) continue;
            ++against.changed;
        } else {
            ++against.added;
        }
        // A chunk map that does not parse falls through to the line below, which counts the whole
        // file, as such an entry has no block map.
        if (!file.chunk_map.empty())
            if (const auto bytes = chunk_fetch_bytes(file, map, chunks)) {
                against.fetch_bytes += *bytes;
                continue;
            }
        against.fetch_bytes += old ? fetch_bytes(*old, file, map, maps_folder) : file.size;
    }
    against.removed = old_files.size();
    return against;
}

}  // namespace

// The current time serves as the sequence unless the previous one has reached it. With 100 before,
// a clock at 200 gives 200, and a clock at 100 or 50 gives 101, so a clock set back cannot lower
// the sequence.
Result<std::uint64_t, std::string> next_sequence(std::optional<std::uint64_t> previous,
                                                 UtcSeconds now) {
    // A time before 1970 counts as 0; the cast would turn a negative one into a huge sequence that
    // later releases had to exceed.
    const auto seconds =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, now.time_since_epoch().count()));
    if (!previous || *previous < seconds) return seconds;
    // Adding one here would wrap to 0, below every earlier sequence.
    if (*previous == UINT64_MAX) return std::string("the sequence cannot go higher");
    return *previous + 1;
}

// Takes decimal digits only and needs all of the text used: "12x", "+5", " 5" and the empty text
// give nullopt, as does a number beyond 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// One whole number and one unit letter: "30d" is 30 * 86400 = 2592000 seconds. Combined forms such
// as "1h30m" are refused, because "1h30" is not a count.
std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    std::uint64_t unit = 0;
    switch (text.back()) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        case 'd': unit = 86400; break;
        default: return std::nullopt;
    }
    // The limit below is divided by the unit instead of multiplying the count, so a huge count
    // cannot overflow before it is refused. For "d" the highest count is 36500.
    const auto count = parse_count(text.substr(0, text.size() - 1));
    // At most about a hundred years: an expiry is a promise to publish again.
    if (!count || *count == 0 || *count > 36500ull * 86400 / unit) return std::nullopt;
    return std::chrono::seconds(*count * unit);
}

// Writes a twin beside the target and renames it, so a failed write leaves the old file as it was.
// The twin shares the folder because a rename does not work across file systems. It may stay
// behind after a failure; the skip lists cover its name.
std::optional<std::string> write_file_replacing(const fs::path& path, const std::string& bytes) {
    fs::path temp = path;
    temp += kTempSuffix;
    // Streams need not set errno, so it is cleared to keep an older, unrelated error out of the
    // message; EIO stands in when none was set.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check because buffered bytes may not reach the disk until now, and a full
    // disk may show only here. The rename also needs the file closed on Windows.
    if (out) out.close();
    if (!out)
        return io_message(temp, std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) return io_message(path, ec);
    return std::nullopt;
}

// On success `maps`, if given, holds one text per file at the same index as manifest.files, empty
// for a file without a map. `skip` takes the forms that list_files understands.
Result<Manifest, std::string> build_manifest(const PublishOptions& options,
                                             std::span<const std::string> skip,
                                             std::vector<std::string>* maps) {
    std::error_code ec;
    if (!fs::is_directory(options.game_dir, ec))
        return platform::path_text(options.game_dir) + ": not a folder";
    auto listed = list_files(options.game_dir, skip);
    if (!listed) return std::move(listed).error();
    const auto& files = *listed;

    // Every path is checked against the launcher's rules before any file is read.
    std::vector<std::string_view> paths;
    paths.reserve(files.size());
    for (const auto& [path, local] : files) paths.push_back(path);
    if (auto valid = check_manifest_paths(paths); !valid) {
        // The manifest error's own message is preferred; any other kind of error is shown by its
        // general text.
        const auto* error = valid.error().get_if<UpdateError::Manifest>();
        return error ? error->message : valid.error().display_text();
    }

    Manifest manifest;
    manifest.version = options.version;
    manifest.base_url = options.base_url;
    manifest.mirrors = options.mirrors;
    manifest.files.reserve(files.size());
    // Every entry exists before hashing starts and has the index of its file. The jobs below rely
    // on both: the vector must not grow while they write to it.
    for (const auto& [path, local] : files) manifest.files.emplace_back().path = path;
    for (const std::string& pattern : options.keep) {
        bool matched = false;
        for (ManifestFile& file : manifest.files)
            if (matches_path_pattern(pattern, file.path)) file.keep = matched = true;
        // A pattern without a match is refused, since a misspelt one would otherwise leave the
        // player's file to be replaced. Skipped files are not in the manifest, so a pattern
        // matching only those fails too.
        if (!matched) return "--keep " + pattern + " matches no file";
    }

    // The first failure in time: the ones after it are mostly the others being cancelled.
    std::optional<std::string> failure;
    // Guards `failure` alone. Each job writes only its own entry and its own map, so those need no
    // lock.
    std::mutex failure_mutex;
    // hardware_concurrency may return 0 when it does not know; the clamp then gives one thread.
    const unsigned threads = options.threads ? options.threads
                                             : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    platform::WorkQueue hashers(threads, 2 * threads);
    std::vector<std::string> own_maps;
    // Gives the jobs a place to write even when the caller does not want the maps.
    if (!maps) maps = &own_maps;
    maps->assign(files.size(), {});
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The index is captured by value because the loop moves on while the job waits. The rest
        // is captured by reference, so those variables must outlive the jobs.
        auto job = [&, i](std::stop_token stop) {
            auto error = hash_entry(files[i].second, manifest.files[i], options, (*maps)[i], stop);
            if (!error) return;
            {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::move(error);
            }
            // Asked for after the failure is stored, so the errors of jobs cut short by it find
            // `failure` already set.
            hashers.request_stop();
        };
        if (hashers.post(job)) continue;
        // A refused job means either that a stop was requested, in which case the rest is
        // pointless, or that the job must be done on this thread.
        if (hashers.stop_requested()) break;
        job(hashers.stop_token());  // no thread to spare: hashed here
    }
    // Needed before anything is returned: running jobs still write to the manifest and the maps,
    // and `failure` is read without the lock after this.
    hashers.wait_idle();
    if (failure) return std::move(*failure);
    return manifest;
}

namespace {

// The publishing documents and the launcher's folders that lie in the game
// folder beside a manifest published into it; `prefix` is the manifest's
// folder as a manifest path ("" or ending in "/").
// Whether the folder is one and holds folders only (nothing else, as far as
// it can be read).
bool holds_folders_only(const fs::path& folder) {
    std::error_code ec;
    // A missing path or a plain file sets ec, so the answer is false. An empty folder gives true.
    // Only the top level is looked at.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) return false;
    }
    return !ec;
}

// Adds to `skip` in the forms list_files reads. What comes from launcher.json is also recorded in
// summary.left_out, so that the user is told of it.
void skip_publishing_documents(const std::string& prefix, const std::string& manifest_name,
                               const fs::path& manifest_folder, std::vector<std::string>& skip,
                               PublishSummary& summary) {
    std::vector<std::string> names{manifest_name, "launcher.json", "version.next.json"};
    // Takes off the five characters of ".json": "beta.json" also leaves out "beta.next.json".
    if (manifest_name.ends_with(".json"))
        names.push_back(manifest_name.substr(0, manifest_name.size() - 5) + ".next.json");
    for (const std::string& name : names)
        for (const char* suffix : {"", ".sig"}) {
            // Each name gives four entries: the document, its signature, and the temporary twin of
            // both.
            skip.push_back(prefix + name + suffix);
            skip.push_back(skip.back() + std::string(kTempSuffix));
        }
    // The block maps folder loses only files named like maps, so a game's own file there is kept,
    // while the torrents folder is left out whole.
    skip.push_back(prefix + std::string(kBlockMapFolder) + "/");
    skip.push_back(prefix + std::string(kTorrentFolder) + "/*");

    // The executables launcher.json names are the launcher's. So is the top
    // folder of one published in a folder of its version (bin/0.2.0/) that
    // holds no file of its own: every version's, not only the one listed.
    // Anywhere else (Data/DunMarr.exe) the folder is the game's, and only the
    // named file is left out.
    const fs::path record_file = manifest_folder / "launcher.json";
    std::error_code ec;
    if (!fs::exists(record_file, ec)) return;
    const auto bytes = read_small_file(record_file, kMaxLauncherRecordBytes);
    auto record =
        bytes ? parse_launcher_info(*bytes)
              : UpdateResult<LauncherInfo>(UpdateError::Manifest{"launcher.json: cannot be read"});
    if (!record) {
        // Not a failure: publishing goes on without these exclusions, and the note tells the user
        // what may be listed because of it.
        summary.notes.push_back(
            platform::path_text(record_file) + ": " + record.error().display_text() +
            "; the launcher's executables beside it may be listed as game files");
        return;
    }
    for (const auto& [platform_key, entry] : record->files) {
        const std::string_view path = entry.file.path;
        if (!check_manifest_path(path)) continue;  // launchers refuse it; nothing of the folder
        const auto slash = path.find('/');
        std::string left_out(path);
        if (slash != std::string_view::npos &&
            path.substr(slash + 1).starts_with(record->version + "/") &&
            holds_folders_only(manifest_folder /
                               fs::path(std::u8string(path.begin(), path.begin() + slash))))
            left_out = std::string(path.substr(0, slash + 1));
        // Executables of several platforms often share one top folder, which should be skipped and
        // reported once.
        if (std::find(summary.left_out.begin(), summary.left_out.end(), left_out) !=
            summary.left_out.end())
            continue;
        // Must come before the move on the next line, which empties left_out.
        skip.push_back(prefix + left_out + (left_out.ends_with('/') ? "*" : ""));
        summary.left_out.push_back(std::move(left_out));
    }
}

}  // namespace

namespace {

// The torrents of the manifest's large files into `folder`, each entry
// naming its own; the error text, if any.
std::optional<std::string> write_torrents(const PublishOptions& options, const fs::path& folder,
                                          Manifest& manifest) {
    // Web seeds must be absolute: a launcher gives its own sources besides,
    // resolved against the manifest's address.
    std::vector<boost::urls::url> bases;
    // The base address comes first and the mirrors follow in their given order, which is also the
    // order of the web seeds in each torrent.
    for (const std::string& base : [&] {
             std::vector<std::string> all{options.base_url};
             all.insert(all.end(), options.mirrors.begin(), options.mirrors.end());
             return all;
         }()) {
        auto absolute = boost::urls::parse_absolute_uri(base);
        if (!absolute) continue;
        auto files = files_base_url(*absolute, base);
        if (files) bases.push_back(std::move(*files));
    }
    std::string whitelist;
    std::error_code ec;
    for (ManifestFile& entry : manifest.files) {
        // Files below the limit keep an empty torrent field. Empty files are passed over even with
        // a limit of 0.
        if (entry.size < options.torrent_min_size || entry.size == 0) continue;
        std::vector<std::string> seeds;
        for (const auto& base : bases) seeds.emplace_back(file_url(base, entry.path).buffer());
        const fs::path file = game_file_path(options.game_dir, entry.path);
        // The torrent carries the bare file name: "Data/a.pak" gives "a.pak", and a path without a
        // slash is used whole.
        const auto slash = entry.path.rfind('/');
        auto made =
            make_torrent(file, entry.path.substr(slash == std::string::npos ? 0 : slash + 1), seeds,
                         options.trackers, options.torrent_format);
        if (!made) return std::move(made).error();
        Sha256 hash;
        hash.update(made->bytes.data(), made->bytes.size());
        entry.torrent = hash.finish_hex();
        // Collected before the check for an existing torrent, so the whitelist is complete even
        // when no torrent has to be written again.
        for (const std::string& line : made->tracker_hashes) whitelist += line + "\n";
        const fs::path torrent_file = folder / (entry.torrent + std::string(kTorrentSuffix));
        // The name is the hash of the content, so a file with this name and length is taken as
        // already written. For a missing file ec is set, and the test fails.
        if (fs::file_size(torrent_file, ec) == made->bytes.size() && !ec)
            continue;  // named by its hash
        fs::create_directories(folder, ec);
        if (ec) return io_message(folder, ec);
        if (auto failed = write_file_replacing(torrent_file, made->bytes)) return failed;
    }
    if (whitelist.empty()) return std::nullopt;
    // The folder exists by now: a line in the whitelist comes from a torrent that was just written
    // or found there.
    return write_file_replacing(folder / "whitelist.txt", whitelist);
}

}  // namespace

// The order of the steps matters: the skip list before the hashing, the comparison before anything
// is written, and the manifest last. The returned manifest is complete, with its sequence and
// times, for a dry run too.
Result<Manifest, std::string> publish(const PublishOptions& options, const fs::path& manifest_file,
                                      PublishSummary* summary) {
    PublishSummary own_summary;
    // From here on `summary` points to something, so the steps below can fill it without asking.
    if (!summary) summary = &own_summary;
    *summary = {};
    // A manifest written into the game folder is not part of the game, nor
    // is any other document published beside it.
    std::vector<std::string> skip;
    std::error_code file_ec, dir_ec;
    // The weak form accepts a manifest that does not exist yet. Both paths are resolved, so links
    // and ".." do not hide that one lies inside the other.
    const fs::path file = fs::weakly_canonical(manifest_file, file_ec);
    const fs::path inside = file.lexically_relative(fs::weakly_canonical(options.game_dir, dir_ec));
    // An empty relative path means there is none, as between two Windows drives, and a leading
    // ".." means the manifest lies outside. In both cases the folder holds no publishing documents
    // to leave out on its account.
    if (!file_ec && !dir_ec && !inside.empty() && *inside.begin() != "..") {
        const std::string path = utf8_of(inside);
        // Splits at the last slash: "meta/version.json" gives the prefix "meta/" and the name
        // "version.json"; without a slash the prefix is empty.
        const auto slash = path.rfind('/');
        const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        skip_publishing_documents(prefix, path.substr(prefix.size()), file.parent_path(), skip,
                                  *summary);
    }

    // The manifest replaced: its sequence is the floor of the new one, and
    // what changed is measured against it.
    auto previous = previous_manifest(manifest_file);
    // An unreadable old manifest gives no floor for the new sequence, so going on requires one
    // from the user. With --sequence the problem is only noted and the comparison left out.
    if (!previous && !options.sequence) return std::move(previous).error() + "; give --sequence";
    if (!previous) summary->notes.push_back(previous.error() + "; not compared");

    // Launchers pass by an announcement whose time has come.
    if (options.activates_at && *options.activates_at <= options.clock())
        return "--activates-at " + utc_time_text(*options.activates_at) + " has passed";
    std::vector<std::string> maps;
    auto manifest = build_manifest(options, skip, &maps);
    if (!manifest) return manifest;
    const fs::path maps_folder = manifest_file.parent_path() / kBlockMapFolder;
    summary->files = manifest->files.size();
    for (const ManifestFile& entry : manifest->files) summary->bytes += entry.size;
    // Two layers: the first test is whether the old manifest could be read, the second whether
    // there was one.
    if (previous && *previous)
        summary->previous = compare(**previous, *manifest, maps, maps_folder);

    // Read after the hashing, which can take long. The generation time, the expiry and the
    // sequence all come from this one moment.
    const UtcSeconds now = options.clock();
    manifest->generated_at_utc = utc_time_text(now);
    if (options.expires_in) manifest->expires_at_utc = utc_time_text(now + *options.expires_in);
    if (options.activates_at) {
        manifest->activates_at_utc = utc_time_text(*options.activates_at);
        // Without --expires an announcement expires at the moment it takes effect.
        if (!options.expires_in) manifest->expires_at_utc = manifest->activates_at_utc;
    }
    manifest->sequence = options.sequence;
    if (!manifest->sequence) {
        // `previous` holds a value here: the error case without --sequence returned above.
        auto next = next_sequence(*previous ? (*previous)->sequence : std::nullopt, now);
        if (!next) return platform::path_text(manifest_file) + ": " + next.error();
        manifest->sequence = *next;
    }
    // An announcement is newer than the live manifest beside it, or launchers pass it by.
    if (options.activates_at && !options.sequence) {
        // An unreadable live manifest is passed over here, as is one without a sequence or at the
        // highest number, which has no successor. If the live one is at 500 and 400 was worked
        // out, the announcement gets 501.
        auto live = previous_manifest(manifest_file.parent_path() / "version.json");
        if (live && *live && (*live)->sequence && *(*live)->sequence != UINT64_MAX &&
            *manifest->sequence <= *(*live)->sequence)
            manifest->sequence = *(*live)->sequence + 1;
    }
    // Everything up to this point only reads, so a dry run ends with the same checks and figures
    // but no file touched.
    if (options.dry_run) return manifest;

    // The block maps first: a manifest never names a map that is not there.
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (maps[i].empty()) continue;
        const ManifestFile& entry = manifest->files[i];
        // hash_entry sets at most one of the two names, and a file with a non-empty map has one.
        const fs::path map_file =
            maps_folder / (entry.chunk_map.empty() ? entry.block_map : entry.chunk_map);
        std::error_code ec;
        // A map left by an earlier release with the same content is kept as it is. Its name is its
        // hash, so the length is the only further check.
        if (fs::file_size(map_file, ec) == maps[i].size() && !ec) continue;  // named by its hash
        fs::create_directories(maps_folder, ec);
        if (ec) return io_message(maps_folder, ec);
        if (auto failed = write_file_replacing(map_file, maps[i])) return std::move(*failed);
    }
    // Has to come before the manifest is written, because write_torrents enters each torrent's
    // name into it.
    if (options.p2p) {
        if (auto made =
                write_torrents(options, manifest_file.parent_path() / kTorrentFolder, *manifest))
            return std::move(*made);
    }
    // The last write: a failure in any step above leaves the old manifest in place, with at most
    // some unused maps or torrents beside it.
    if (auto written = write_signed(manifest_file, manifest_json(*manifest), options.keys);
        !written)
        return std::move(written).error();
    return manifest;
}

namespace {

std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string summary_text(const PublishSummary& summary, const Manifest& manifest,
                         std::string_view manifest_file, bool dry_run) {
    std::string text = dry_run ? "would publish " : "published ";
    text += count_text(summary.files, "file", "files") + " (" +
            count_text(summary.bytes, "byte", "bytes") + ") to " + std::string(manifest_file) +
            ", sequence " + std::to_string(manifest.sequence.value_or(0)) + "\n";
    // The comparison is missing both when there was no old manifest and when it could not be read;
    // the text then gives the cost of a full download.
    if (summary.previous) {
        const PublishSummary::Against& p = *summary.previous;
        text += "against the replaced manifest: " + std::to_string(p.added) + " added, " +
                std::to_string(p.changed) + " changed, " + std::to_string(p.removed) +
                " removed; a player on it fetches " + count_text(p.fetch_bytes, "byte", "bytes") +
                "\n";
    } else {
        text += "no replaced manifest to compare with: a new player fetches " +
                count_text(summary.bytes, "byte", "bytes") + "\n";
    }
    if (!summary.left_out.empty()) {
        text += "left out as the launcher's (named in launcher.json):";
        for (const std::string& path : summary.left_out) text += " " + path;
        text += "\n";
    }
    return text;
}

// Returns 0 on success and for --help, 1 when a key cannot be read or publishing fails, and 2 for
// a wrong call. Options and positional arguments may be mixed in any order.
int publish_command(std::span<const std::string> args) {
    PublishOptions options;
    std::vector<std::string> positional;
    bool have_version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Accepts "--name value" and "--name=value". The first form moves `i` past the value, so
        // the loop does not see it again; `arg` still refers to the option. An option at the very
        // end without its value gives nullopt and ends up as "unknown or incomplete".
        const auto option_value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg == name && i + 1 < args.size()) return args[++i];
            // The test for "=" keeps an option from matching a longer one that begins the same
            // way, such as --version and --version-x.
            if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
                return arg.substr(name.size() + 1);
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kPublishUsage;
            return 0;
        }
        if (auto v = option_value("--version")) {
            options.version = std::move(*v);
            have_version = true;
        } else if (auto u = option_value("--base-url")) {
            options.base_url = std::move(*u);
        } else if (auto k = option_value("--sign")) {
            // The arguments are UTF-8. Making the path from a u8string says so, where a plain
            // string would be read in the local code page on Windows.
            auto key = read_signing_key(fs::path(std::u8string(k->begin(), k->end())));
            if (!key) {
                write_diagnostic("publish: ", key.error());
                return 1;
            }
            options.keys.push_back(std::move(*key));
        } else if (auto b = option_value("--block-size")) {
            const auto size = parse_count(*b);
            if (!size || *size < kMinBlockSize || *size > kMaxBlockSize) {
                std::cerr << "dunmarr-cli publish: --block-size takes a number of bytes from "
                          << kMinBlockSize << " to " << kMaxBlockSize << "\n";
                return 2;
            }
            options.block_size = *size;
            // hash_entry prefers chunk maps, so they are turned off for the requested block size
            // to take effect.
            options.chunk_maps = false;
        } else if (auto m = option_value("--mirror")) {
            options.mirrors.push_back(std::move(*m));
        } else if (auto keep = option_value("--keep")) {
            options.keep.push_back(std::move(*keep));
        } else if (auto t = option_value("--activates-at")) {
            options.activates_at = parse_utc_time(*t);
            if (!options.activates_at) {
                std::cerr << "dunmarr-cli publish: --activates-at takes a UTC time such as "
                             "2027-01-10T18:00:00Z\n";
                return 2;
            }
        } else if (arg == "--p2p") {
            options.p2p = true;
        } else if (auto tracker = option_value("--tracker")) {
            options.trackers.push_back(std::move(*tracker));
        } else if (auto f = option_value("--torrent-format")) {
            if (*f != "v1" && *f != "hybrid") {
                std::cerr << "dunmarr-cli publish: --torrent-format takes v1 or hybrid\n";
                return 2;
            }
            options.torrent_format = *f == "v1" ? TorrentFormat::V1 : TorrentFormat::Hybrid;
        } else if (auto z = option_value("--torrent-min-size")) {
            const auto size = parse_count(*z);
            if (!size || *size == 0) {
                std::cerr << "dunmarr-cli publish: --torrent-min-size takes a number of bytes\n";
                return 2;
            }
            options.torrent_min_size = *size;
        } else if (arg == "--no-blocks") {
            // Turns off both kinds of map, so launchers are offered whole files only.
            options.block_size = 0;
            options.chunk_maps = false;
        } else if (arg == "--dry-run") {
            options.dry_run = true;
        } else if (auto n = option_value("--sequence")) {
            options.sequence = parse_count(*n);
            if (!options.sequence) {
                std::cerr << "dunmarr-cli publish: --sequence takes an unsigned number\n";
                return 2;
            }
        } else if (auto d = option_value("--expires")) {
            options.expires_in = parse_duration(*d);
            if (!options.expires_in) {
                std::cerr << "dunmarr-cli publish: --expires takes a number with s, m, h or d "
                             "(such as 30d)\n";
                return 2;
            }
        } else if (arg.starts_with("-") && arg != "-") {
            std::cerr << "dunmarr-cli publish: unknown or incomplete option " << arg << "\n"
                      << kPublishUsage;
            return 2;
        } else {
            // Reached by anything not starting with "-", and by a lone "-".
            positional.push_back(arg);
        }
    }
    // Checked after the loop, since the version may come before or after the two paths. An empty
    // version is refused like a missing one.
    if (positional.size() != 2 || !have_version || options.version.empty()) {
        std::cerr << kPublishUsage;
        return 2;
    }
    options.game_dir = fs::path(std::u8string(positional[0].begin(), positional[0].end()));

    PublishSummary summary;
    auto manifest = publish(
        options, fs::path(std::u8string(positional[1].begin(), positional[1].end())), &summary);
    // Printed before the result is looked at, because publish fills the notes as it goes and they
    // may help to explain a failure.
    for (const std::string& note : summary.notes) write_diagnostic("publish: ", note);
    if (!manifest) {
        write_diagnostic("publish: ", manifest.error());
        return 1;
    }
    std::cout << summary_text(summary, *manifest, positional[1], options.dry_run);
    if (const auto kept = std::count_if(manifest->files.begin(), manifest->files.end(),
                                        [](const ManifestFile& file) { return file.keep; }))
        std::cout << kept << (kept == 1 ? " file is" : " files are")
                  << " the player's once installed (--keep)\n";
    if (manifest->activates_at_utc)
        std::cout << "the coming release applies at " << *manifest->activates_at_utc << "\n";
    // A dry run writes no signature, so this line is left out even when keys were given.
    if (!options.keys.empty() && !options.dry_run)
        std::cout << "signed (" << positional[1] << ".sig); " << trusted_keys_setting(options.keys)
                  << "\n";
    return 0;
}

}  // namespace dunmarr::tools
