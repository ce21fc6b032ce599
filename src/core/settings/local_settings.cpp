#include "core/settings/local_settings.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/base/constants.h"
#include "core/files/replace_file.h"
#include "core/json/strict_json.h"
#include "platform/folder.h"
#include "platform/shared_read_file.h"

namespace dunmarr {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kRateMember = "downloadRateLimit";
constexpr std::string_view kParallelMember = "parallelDownloads";
constexpr std::string_view kLanguageMember = "language";

// Deeper than this, kept members could only be a trap for the code that
// writes them back, which recurses.
constexpr int kMaxDepth = 32;

// Whether the document nests no deeper than kMaxDepth (counted outside strings).
bool shallow(std::string_view text) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool only_root(JsonLocation where) { return where.empty(); }

// A language tag as the system gives one: letters, digits, "-" and "_".
bool language_tag(std::string_view text) {
    return text.size() <= 35 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

}  // namespace

Result<LocalSettings, std::string> parse_local_settings(std::string_view text) {
    if (!shallow(text)) return std::string("nested too deeply");
    auto parsed = parse_json_strict(text, only_root);
    if (!parsed) return std::move(parsed.error());
    json& document = *parsed;
    if (!document.is_object()) return std::string("not a JSON object");
    LocalSettings settings;
    // The reader keeps digits-only numbers as unsigned; a sign, a fraction, an
    // exponent or more than 64 bits make another kind of number.
    if (const auto it = document.find(kRateMember); it != document.end()) {
        const std::uint64_t rate = it->is_number_unsigned() ? it->get<std::uint64_t>() : 1;
        if (rate != 0 && (rate < kMinRateLimit || rate > kMaxRateLimit))
            return "\"" + std::string(kRateMember) + "\" is not 0 or bytes a second from " +
                   std::to_string(kMinRateLimit) + " to " + std::to_string(kMaxRateLimit);
        settings.rate_limit = rate;
        document.erase(it);
    }
    if (const auto it = document.find(kParallelMember); it != document.end()) {
        const std::uint64_t n = it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
        if (n < 1 || n > kMaxParallelDownloads)
            return "\"" + std::string(kParallelMember) + "\" is not a whole number from 1 to " +
                   std::to_string(kMaxParallelDownloads);
        settings.parallel_downloads = static_cast<unsigned>(n);
        document.erase(it);
    }
    if (const auto it = document.find(kLanguageMember); it != document.end()) {
        if (!it->is_string() || !language_tag(it->get_ref<const std::string&>()))
            return "\"" + std::string(kLanguageMember) + "\" is not a language code";
        settings.language = it->get<std::string>();
        document.erase(it);
    }
    settings.others = std::move(document);
    return settings;
}

std::string local_settings_json(const LocalSettings& settings) {
    json document = settings.others.is_object() ? settings.others : json::object();
    document[std::string(kRateMember)] = settings.rate_limit;
    document[std::string(kParallelMember)] = settings.parallel_downloads;
    document[std::string(kLanguageMember)] = settings.language;
    // Kept members were valid UTF-8 when read; should one not be, it is
    // written with the replacement character rather than failing.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// The file's bytes, at most kMaxLocalSettingsBytes; nullopt with `problem`
// saying why not. `info` is what the folder says of the entry itself (a link
// is not followed).
std::optional<std::string> read_settings_file(const fs::path& game_dir,
                                              const platform::FileInfo& info,
                                              std::string& problem) {
    const std::string too_large =
        "is larger than " + std::to_string(kMaxLocalSettingsBytes / 1024) + " KiB";
    if (!info.regular) return problem = "is not a regular file", std::nullopt;
    if (info.size > kMaxLocalSettingsBytes) return problem = too_large, std::nullopt;
    std::error_code ec;
    platform::SharedReadFile file(game_dir / kLocalConfigFileName, ec);
    if (ec) return problem = "cannot be read: " + ec.message(), std::nullopt;
    // One byte more than the limit tells a file that grew meanwhile.
    std::string text;
    if (!platform::read_up_to(file, kMaxLocalSettingsBytes + 1, text, ec))
        return problem = "cannot be read: " + ec.message(), std::nullopt;
    if (text.size() > kMaxLocalSettingsBytes) return problem = too_large, std::nullopt;
    return text;
}

// The members of a document this launcher does not know, when it is a JSON
// object at all (its known members being what is wrong with it).
json unknown_members(std::string_view text) {
    if (!shallow(text)) return json::object();
    auto parsed = parse_json_strict(text, only_root);
    if (!parsed || !parsed->is_object()) return json::object();
    for (const std::string_view known : {kRateMember, kParallelMember, kLanguageMember})
        parsed->erase(std::string(known));
    return std::move(*parsed);
}

}  // namespace

LoadedSettings load_local_settings(const fs::path& game_dir) {
    std::error_code ec;
    const platform::Folder folder(game_dir, ec);
    if (ec) return {};  // no game folder yet: nothing set
    const platform::FileInfo info = folder.entry_info(kLocalConfigFileName, ec);
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return {.settings = {}, .problem = "cannot be read: " + ec.message()};
    LoadedSettings loaded;
    const auto text = read_settings_file(game_dir, info, loaded.problem);
    if (!text) return loaded;
    auto settings = parse_local_settings(*text);
    if (!settings) {
        loaded.problem = std::move(settings.error());
        loaded.settings.others = unknown_members(*text);
        return loaded;
    }
    loaded.settings = std::move(*settings);
    return loaded;
}

UpdateResult<Ok> save_local_settings(const fs::path& game_dir, const LocalSettings& settings) {
    return replace_file(game_dir, kLocalConfigFileName, local_settings_json(settings));
}

}  // namespace dunmarr
