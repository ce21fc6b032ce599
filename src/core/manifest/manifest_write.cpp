/*
 * Turns a Manifest into the JSON text that parse_manifest reads, its members in the order they are
 * added here. An optional member is left out when it holds nothing, which the parser reads back as
 * the same empty value.
 */
#include "core/manifest/manifest.h"

#include <nlohmann/json.hpp>

namespace dunmarr {

std::string manifest_json(const Manifest& manifest) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const ManifestFile& file : manifest.files) {
        nlohmann::ordered_json entry = {
            {"path", file.path}, {"size", file.size}, {"hash", file.hash}};
        // The block size goes out only beside a block map: a size without a map is left out.
        if (!file.block_map.empty()) {
            entry["blockSize"] = file.block_size;
            entry["blockMap"] = file.block_map;
        }
        if (file.keep) entry["keep"] = true;
        if (!file.chunk_map.empty()) entry["chunkMap"] = file.chunk_map;
        if (!file.torrent.empty()) entry["torrent"] = file.torrent;
        files.push_back(std::move(entry));
    }
    nlohmann::ordered_json doc = {{"version", manifest.version},
                                  {"generatedAtUtc", manifest.generated_at_utc}};
    if (manifest.expires_at_utc) doc["expiresAtUtc"] = *manifest.expires_at_utc;
    if (manifest.activates_at_utc) doc["activatesAtUtc"] = *manifest.activates_at_utc;
    if (manifest.sequence) doc["sequence"] = *manifest.sequence;
    doc["baseUrl"] = manifest.base_url;
    if (!manifest.mirrors.empty()) doc["mirrors"] = manifest.mirrors;
    doc["files"] = std::move(files);
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where dump would throw
    // by default.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace dunmarr
