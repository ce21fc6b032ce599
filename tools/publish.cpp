#include "tools/publish.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "core/base/constants.h"
#include "core/files/file_metadata.h"
#include "core/files/hash.h"
#include "core/text/diagnostic.h"
#include "platform/text.h"
#include "platform/work_queue.h"

namespace dunmarr::tools {

namespace fs = std::filesystem;

namespace {

std::string io_message(const fs::path& path, const std::error_code& ec) {
    return platform::path_text(path) + ": " + ec.message();
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// The regular files under the folder as (manifest path, local path), in byte order of the path.
Result<std::vector<std::pair<std::string, fs::path>>, std::string> list_files(
    const fs::path& game_dir, std::span<const std::string> skip) {
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(game_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec)) continue;
        std::string path = utf8_of(it->path().lexically_relative(game_dir));
        if (!platform::is_valid_utf8(path))
            return "file name is not valid UTF-8: " + platform::path_text(it->path());
        if (is_launcher_file(path) || std::find(skip.begin(), skip.end(), path) != skip.end())
            continue;
        files.emplace_back(std::move(path), it->path());
    }
    if (ec) return io_message(game_dir, ec);
    std::sort(files.begin(), files.end());
    return files;
}

// Size and SHA-256 of one file; the size is read before and after hashing so
// that a file being written meanwhile is noticed.
std::optional<std::string> hash_entry(const fs::path& local, ManifestFile& entry,
                                      std::stop_token stop) {
    auto before = read_file_metadata(local);
    if (!before) return io_message(local, before.error());
    auto state = hash_file(local, kWholeFile, stop);
    if (!state) return io_message(local, state.error());
    auto after = read_file_metadata(local);
    if (!after) return io_message(local, after.error());
    if (before->size != after->size || before->modified != after->modified)
        return platform::path_text(local) + ": changed while it was being read";
    entry.size = before->size;
    entry.hash = state->finish_hex();
    return std::nullopt;
}

std::string utc_now_text() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace

std::optional<std::string> write_file_replacing(const fs::path& path, const std::string& bytes) {
    fs::path temp = path;
    temp += kTempSuffix;
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out)
        return io_message(temp, std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) return io_message(path, ec);
    return std::nullopt;
}

Result<Manifest, std::string> build_manifest(const PublishOptions& options,
                                             std::span<const std::string> skip) {
    std::error_code ec;
    if (!fs::is_directory(options.game_dir, ec))
        return platform::path_text(options.game_dir) + ": not a folder";
    auto listed = list_files(options.game_dir, skip);
    if (!listed) return std::move(listed).error();
    const auto& files = *listed;

    Manifest manifest;
    manifest.version = options.version;
    manifest.base_url = options.base_url;
    manifest.files.reserve(files.size());
    // Every path is checked against the launcher's rules before any file is read
    // (the placeholder hashes are replaced below).
    for (const auto& [path, local] : files)
        manifest.files.push_back({path, 0, std::string(64, '0')});
    if (auto valid = validate_manifest(manifest); !valid) {
        const auto* error = valid.error().get_if<UpdateError::Manifest>();
        return error ? error->message : valid.error().display_text();
    }

    // The first failure in time: the ones after it are mostly the others being cancelled.
    std::optional<std::string> failure;
    std::mutex failure_mutex;
    const unsigned threads = options.threads ? options.threads
                                             : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    platform::WorkQueue hashers(threads, 2 * threads);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto job = [&, i](std::stop_token stop) {
            auto error = hash_entry(files[i].second, manifest.files[i], stop);
            if (!error) return;
            {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::move(error);
            }
            hashers.request_stop();
        };
        if (hashers.post(job)) continue;
        if (hashers.stop_requested()) break;
        job(hashers.stop_token());  // no thread to spare: hashed here
    }
    hashers.wait_idle();
    if (failure) return std::move(*failure);
    return manifest;
}

std::string manifest_json(const Manifest& manifest) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const ManifestFile& file : manifest.files)
        files.push_back({{"path", file.path}, {"size", file.size}, {"hash", file.hash}});
    nlohmann::ordered_json doc = {{"version", manifest.version},
                                  {"generatedAtUtc", manifest.generated_at_utc},
                                  {"baseUrl", manifest.base_url},
                                  {"files", std::move(files)}};
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Result<Manifest, std::string> publish(const PublishOptions& options,
                                      const fs::path& manifest_file) {
    // A manifest written into the game folder is not part of the game.
    std::vector<std::string> skip;
    std::error_code file_ec, dir_ec;
    const fs::path file = fs::weakly_canonical(manifest_file, file_ec);
    const fs::path inside = file.lexically_relative(fs::weakly_canonical(options.game_dir, dir_ec));
    if (!file_ec && !dir_ec && !inside.empty() && *inside.begin() != "..") {
        skip.push_back(utf8_of(inside));
        skip.push_back(skip.back() + std::string(kTempSuffix));
    }

    auto manifest = build_manifest(options, skip);
    if (!manifest) return manifest;
    manifest->generated_at_utc = utc_now_text();
    if (auto failed = write_file_replacing(manifest_file, manifest_json(*manifest)))
        return std::move(*failed);
    return manifest;
}

int publish_command(std::span<const std::string> args) {
    PublishOptions options;
    std::vector<std::string> positional;
    bool have_version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto option_value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg == name && i + 1 < args.size()) return args[++i];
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
        } else if (arg.starts_with("-") && arg != "-") {
            std::cerr << "dunmarr-cli publish: unknown or incomplete option " << arg << "\n"
                      << kPublishUsage;
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || !have_version || options.version.empty()) {
        std::cerr << kPublishUsage;
        return 2;
    }
    options.game_dir = fs::path(std::u8string(positional[0].begin(), positional[0].end()));

    auto manifest =
        publish(options, fs::path(std::u8string(positional[1].begin(), positional[1].end())));
    if (!manifest) {
        write_diagnostic("publish: ", manifest.error());
        return 1;
    }
    std::uint64_t bytes = 0;
    for (const ManifestFile& file : manifest->files) bytes += file.size;
    std::cout << "published " << manifest->files.size() << " files (" << bytes << " bytes) to "
              << positional[1] << "\n";
    return 0;
}

}  // namespace dunmarr::tools
