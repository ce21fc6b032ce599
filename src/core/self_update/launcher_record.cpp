/*
 * Turns the launcher's version record into a LauncherInfo and back into JSON, and works out from
 * it the download address of a newer launcher. An update run takes the functions in order: the
 * record's address from the manifest's, the parsed record from the fetched bytes, then the
 * decision for one platform. Parsing checks only shape and types; the path rules are applied when
 * an entry is chosen. Signatures, sequence and expiry are carried as data here and judged by
 * update_launcher.
 */
#include "core/self_update/launcher_record.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "core/self_update/version.h"
#include "core/json/strict_json.h"

namespace dunmarr {

namespace {

using nlohmann::json;

UpdateError error(std::string message) {
    return UpdateError::Manifest{"launcher.json: " + std::move(message)};
}

// Repeated members count in the document, in `files` and in each entry.
bool inspected(JsonLocation at) {
    // An empty location is the document itself, "files" alone the object of entries, and "files"
    // with a key one entry. Anything deeper, or under another member, is not looked at, since
    // those members are skipped anyway.
    return at.empty() || (at[0] == "files" && at.size() <= 2);
}

// `where` is added to the message to place the member, and is empty for the document's own. An
// optional member that is absent gives an empty string, so the caller cannot tell it from one that
// is present and empty; one of a wrong type, null included, is still an error.
UpdateResult<std::string> text_member(const json& object, const char* name,
                                      const std::string& where, bool required) {
    const auto it = object.find(name);
    if (it == object.end()) {
        if (!required) return std::string();
        return error("missing member \"" + std::string(name) + "\"" + where);
    }
    if (!it->is_string())
        return error("member \"" + std::string(name) + "\"" + where + " must be a string");
    return it->get<std::string>();
}

UpdateResult<LauncherEntry> read_entry(const std::string& key, const json& value) {
    const std::string where = " in files." + key;
    if (!value.is_object()) return error("files." + key + " must be an object");
    LauncherEntry entry;
    auto path = text_member(value, "path", where, true);
    if (!path) return std::move(path).error();
    entry.file.path = std::move(*path);
    const auto size = value.find("size");
    if (size == value.end()) return error("missing member \"size\"" + where);
    // The test is on the type nlohmann stored: -1 is a signed integer and 5.0 a float, so both are
    // refused and the conversion below cannot wrap or round.
    if (!size->is_number_unsigned())
        return error("member \"size\"" + where + " must be a non-negative integer");
    entry.file.size = size->get<std::uint64_t>();
    auto hash = text_member(value, "hash", where, true);
    if (!hash) return std::move(hash).error();
    entry.file.hash = std::move(*hash);
    auto signature = text_member(value, "signature", where, false);
    if (!signature) return std::move(signature).error();
    entry.signature = std::move(*signature);
    return entry;
}

}  // namespace

UpdateResult<boost::urls::url> launcher_record_url(boost::urls::url_view manifest_url) {
    boost::urls::url record;
    // Resolving replaces the last path segment and drops the query: a manifest at
    // /game/manifest.json?x=1 gives /game/launcher.json. It fails when the manifest address has no
    // scheme to build on.
    const auto resolved =
        boost::urls::resolve(manifest_url, boost::urls::url_view("launcher.json"), record);
    if (!resolved) return UpdateError::Manifest{"manifest URL: " + resolved.error().message()};
    return record;
}

UpdateResult<LauncherInfo> parse_launcher_info(std::string_view bytes) {
    if (bytes.size() > kMaxLauncherRecordBytes)
        return error("larger than " + std::to_string(kMaxLauncherRecordBytes) + " bytes");
    auto parsed = parse_json_strict(bytes, inspected);
    if (!parsed) return error(std::move(parsed).error());
    const json& doc = *parsed;
    if (!doc.is_object()) return error("the record must be a JSON object");
    LauncherInfo info;
    auto version = text_member(doc, "version", "", true);
    if (!version) return std::move(version).error();
    info.version = std::move(*version);
    if (const auto sequence = doc.find("sequence"); sequence != doc.end()) {
        if (!sequence->is_number_unsigned())
            return error("member \"sequence\" must be a non-negative integer");
        info.sequence = sequence->get<std::uint64_t>();
    }
    // Presence is tested first because text_member would give an empty string for an absent
    // member; this way absent stays nullopt, while an empty text is kept as a set value.
    if (doc.contains("expiresAtUtc")) {
        auto expires = text_member(doc, "expiresAtUtc", "", true);
        if (!expires) return std::move(expires).error();
        info.expires_at_utc = std::move(*expires);
    }
    const auto files = doc.find("files");
    if (files == doc.end()) return error("missing member \"files\"");
    if (!files->is_object()) return error("member \"files\" must be an object");
    // One malformed entry refuses the whole record, even when it belongs to another platform than
    // the one running.
    for (const auto& [key, value] : files->items()) {
        auto entry = read_entry(key, value);
        if (!entry) return std::move(entry).error();
        info.files.emplace(key, std::move(*entry));
    }
    return info;
}

UpdateResult<std::optional<LauncherUpdate>> check_launcher_update(
    const LauncherInfo& info, boost::urls::url_view record_url, std::string_view platform_key,
    std::string_view current_version) {
    // Version and platform are settled before the path is looked at, so a bad path is an error
    // only when its entry would really be offered.
    if (!is_newer_version(info.version, current_version)) return std::optional<LauncherUpdate>{};
    const auto found = info.files.find(std::string(platform_key));
    if (found == info.files.end()) return std::optional<LauncherUpdate>{};
    const LauncherEntry& entry = found->second;
    if (auto valid = check_manifest_path(entry.file.path); !valid) return std::move(valid).error();

    // Each segment is one path segment of the address, whatever characters it holds.
    std::string reference;
    for (const std::string_view segment : path_segments(entry.file.path)) {
        if (!reference.empty()) reference += '/';
        // pchars leaves out "/", "?", "#" and "%", so these are escaped and cannot end the path or
        // start an escape of their own: "my app#1" becomes "my%20app%231".
        reference += boost::urls::encode(segment, boost::urls::pchars);
    }
    const auto failed = [&](const boost::system::error_code& ec) -> UpdateError {
        return UpdateError::Manifest{"launcher path " + entry.file.path + ": " + ec.message()};
    };
    boost::urls::url url;
    // `ref` is a view into `reference`, which must stay alive and unchanged until resolve has
    // written the result to `url`.
    const auto ref = boost::urls::parse_relative_ref(reference);
    if (!ref) return failed(ref.error());
    if (auto resolved = boost::urls::resolve(record_url, *ref, url); !resolved)
        return failed(resolved.error());
    return std::optional<LauncherUpdate>{LauncherUpdate{info.version, std::move(url), entry}};
}

std::string launcher_info_json(const LauncherInfo& info) {
    // ordered_json keeps members in the order they are added, and the map gives its keys sorted,
    // so equal records give equal text.
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const auto& [key, entry] : info.files) {
        nlohmann::ordered_json value = {
            {"path", entry.file.path}, {"size", entry.file.size}, {"hash", entry.file.hash}};
        // Left out when empty, which parse_launcher_info reads back as the same empty signature.
        if (!entry.signature.empty()) value["signature"] = entry.signature;
        files[key] = std::move(value);
    }
    nlohmann::ordered_json doc = {{"version", info.version}};
    if (info.expires_at_utc) doc["expiresAtUtc"] = *info.expires_at_utc;
    if (info.sequence) doc["sequence"] = *info.sequence;
    doc["files"] = std::move(files);
    // Text that is not valid UTF-8 is written with replacement characters; the default handler
    // would throw instead.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace dunmarr
