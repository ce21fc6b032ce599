#include "core/manifest/manifest.h"
#include "core/text/strict_json.h"

namespace dunmarr {

namespace {

using nlohmann::json;

// Repeated members count in the document, in `files` and in each of its entries;
// the values of unknown members are skipped whatever they hold.
bool inspected(JsonLocation at) {
    return at.empty() ||
           (at[0] == "files" && (at.size() == 1 || (at.size() == 2 && at[1] == "[]")));
}

UpdateError error(std::string message) {
    return UpdateError::Manifest{std::move(message)};
}

// The member's text; `fallback` (nullptr: required) when it is absent.
UpdateResult<std::string> text_member(const json& object, const char* name,
                                      const std::string& where, const char* fallback) {
    const auto it = object.find(name);
    if (it == object.end()) {
        if (fallback) return std::string(fallback);
        return error("missing member \"" + std::string(name) + "\"" + where);
    }
    if (!it->is_string())
        return error("member \"" + std::string(name) + "\"" + where + " must be a string");
    return it->get<std::string>();
}

UpdateResult<ManifestFile> read_file(const json& entry, std::size_t index) {
    const std::string where = " in files[" + std::to_string(index) + "]";
    if (!entry.is_object()) return error("files[" + std::to_string(index) + "] must be an object");

    ManifestFile file;
    auto path = text_member(entry, "path", where, nullptr);
    if (!path) return std::move(path).error();
    file.path = std::move(*path);

    const auto size = entry.find("size");
    if (size == entry.end()) return error("missing member \"size\"" + where);
    // Negative numbers read as number_integer, fractions and overflowing values as number_float.
    if (!size->is_number_unsigned())
        return error("member \"size\"" + where + " must be a non-negative integer");
    file.size = size->get<std::uint64_t>();

    auto hash = text_member(entry, "hash", where, nullptr);
    if (!hash) return std::move(hash).error();
    file.hash = std::move(*hash);
    return file;
}

}  // namespace

UpdateResult<Manifest> parse_manifest(std::string_view bytes) {
    auto parsed = parse_json_strict(bytes, inspected);
    if (!parsed) return error(std::move(parsed).error());
    const json& doc = *parsed;
    if (!doc.is_object()) return error("the manifest must be a JSON object");

    Manifest manifest;
    auto version = text_member(doc, "version", "", nullptr);
    if (!version) return std::move(version).error();
    manifest.version = std::move(*version);
    auto generated = text_member(doc, "generatedAtUtc", "", "");
    if (!generated) return std::move(generated).error();
    manifest.generated_at_utc = std::move(*generated);
    auto base_url = text_member(doc, "baseUrl", "", "");
    if (!base_url) return std::move(base_url).error();
    manifest.base_url = std::move(*base_url);

    if (!doc.contains("files")) return error("missing member \"files\"");
    const json& files = doc["files"];
    if (!files.is_array()) return error("member \"files\" must be an array");
    manifest.files.reserve(files.size());
    std::size_t index = 0;
    for (const json& entry : files) {
        auto file = read_file(entry, index++);
        if (!file) return std::move(file).error();
        manifest.files.push_back(std::move(*file));
    }
    return manifest;
}

}  // namespace dunmarr
