#include "core/settings/local_settings.h"

#include <algorithm>
#include <array>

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

Result<LocalSettings, std::string> load_local_settings(const fs::path& game_dir) {
    std::error_code ec;
    const platform::Folder folder(game_dir, ec);
    if (ec) return LocalSettings{};  // no game folder yet: nothing set
    const fs::path name(kLocalConfigFileName);
    const platform::FileInfo info = folder.entry_info(name, ec);
    if (ec == std::errc::no_such_file_or_directory) return LocalSettings{};
    if (ec) return "cannot be read: " + ec.message();
    if (!info.regular) return std::string("is not a regular file");
    if (info.size > kMaxLocalSettingsBytes)
        return "is larger than " + std::to_string(kMaxLocalSettingsBytes / 1024) + " KiB";
    platform::SharedReadFile file(game_dir / name, ec);
    if (ec) return "cannot be read: " + ec.message();
    // One byte more than the limit tells a file that grew meanwhile.
    std::string text(kMaxLocalSettingsBytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const std::size_t got = file.read(text.data() + size, text.size() - size, ec);
        if (ec) return "cannot be read: " + ec.message();
        if (got == 0) break;
        size += got;
    }
    if (size > kMaxLocalSettingsBytes)
        return "is larger than " + std::to_string(kMaxLocalSettingsBytes / 1024) + " KiB";
    text.resize(size);
    return parse_local_settings(text);
}

UpdateResult<Ok> save_local_settings(const fs::path& game_dir, const LocalSettings& settings) {
    return replace_file(game_dir, kLocalConfigFileName, local_settings_json(settings));
}

}  // namespace dunmarr
