#include "core/files/state.h"

#include <cerrno>
#include <fstream>

#include "core/constants.h"
#include "core/text/strict_json.h"
#include "platform.h"

namespace dunmarr {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

// Repeated members count in the document, in `files` and in each record.
bool inspected(JsonLocation at) {
    return at.empty() || (at[0] == "files" && at.size() <= 2);
}

std::optional<std::string> read_whole(const fs::path& path) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return std::nullopt;
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = file.read(buffer, sizeof buffer, ec);
        if (ec) return std::nullopt;
        if (got == 0) return out;
        out.append(buffer, got);
    }
}

bool read_record(const json& value, FileRecord& record) {
    if (!value.is_object()) return false;
    const auto size = value.find("size");
    const auto modified = value.find("modified");
    const auto hash = value.find("hash");
    if (size == value.end() || !size->is_number_unsigned()) return false;
    if (modified == value.end() || !modified->is_number_unsigned()) return false;
    if (hash == value.end() || !hash->is_string()) return false;
    record.size = size->get<std::uint64_t>();
    record.modified = modified->get<std::uint64_t>();
    record.hash = hash->get<std::string>();
    return true;
}

std::optional<LocalState> read_state(std::string_view bytes) {
    auto parsed = parse_json_strict(bytes, inspected);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& doc = *parsed;

    LocalState state;
    if (const auto version = doc.find("manifestVersion"); version != doc.end()) {
        if (!version->is_string()) return std::nullopt;
        state.manifest_version = version->get<std::string>();
    }
    if (const auto files = doc.find("files"); files != doc.end()) {
        if (!files->is_object()) return std::nullopt;
        for (const auto& [path, value] : files->items()) {
            FileRecord record;
            if (!read_record(value, record)) return std::nullopt;
            state.files.emplace_hint(state.files.end(), path, std::move(record));
        }
    }
    return state;
}

// A JSON string literal with the standard escapes; text that is not UTF-8
// (never produced by the readers) has its bad bytes replaced.
std::string quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::error_code write_file(const fs::path& path, const std::string& bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (out) return {};
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

}  // namespace

LocalState load_state(const fs::path& game_dir) {
    const auto bytes = read_whole(game_dir / kStateFileName);
    if (!bytes) return {};
    return read_state(*bytes).value_or(LocalState{});
}

std::string state_json(const LocalState& state) {
    std::string out =
        "{\n  \"manifestVersion\": " + quoted(state.manifest_version) + ",\n  \"files\": ";
    if (state.files.empty()) {
        out += "{}";
    } else {
        out += "{";
        const char* separator = "\n";
        for (const auto& [path, record] : state.files) {
            out += separator;
            out += "    " + quoted(path) + ": {\n";
            out += "      \"size\": " + std::to_string(record.size) + ",\n";
            out += "      \"modified\": " + std::to_string(record.modified) + ",\n";
            out += "      \"hash\": " + quoted(record.hash) + "\n    }";
            separator = ",\n";
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

UpdateResult<Ok> save_state(const fs::path& game_dir, const LocalState& state) {
    const fs::path target = game_dir / kStateFileName;
    fs::path temp = target;
    temp += kTempSuffix;
    if (const auto ec = write_file(temp, state_json(state)))
        return UpdateError(UpdateError::Io{temp, ec});
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) return UpdateError(UpdateError::Io{target, ec});
    return Ok{};
}

bool state_exists(const fs::path& game_dir) {
    std::error_code ec;
    return fs::is_regular_file(game_dir / kStateFileName, ec);
}

}  // namespace dunmarr
