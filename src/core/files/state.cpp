#include "core/files/state.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/base/build_settings.h"
#include "core/base/constants.h"
#include "core/files/replace_file.h"
#include "core/json/json_events.h"
#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/shared_read_file.h"
#include "platform/text.h"

namespace dunmarr {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads the state file as the parser streams it. Repeated members count in
// the document, in `files` (a repeated path) and in each record; anything
// wrong ends the reading.
class StateReader final : public JsonHandler {
  public:
    std::optional<LocalState> result(std::string_view text) && {
        if (!read_json(text, *this) || !root_is_object_) return std::nullopt;
        return std::move(state_);
    }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number(std::string_view text) override {
        if (where_ == Where::Signed && signed_field_ == SignedField::Sequence) {
            const auto value = json_unsigned(text);
            if (!value) return false;
            signed_.sequence = *value;
            return true;
        }
        if (where_ == Where::Root && member_ == Member::WithdrawnFor) {
            const auto value = json_unsigned(text);
            if (!value) return false;
            state_.withdrawn_for = *value;
            return true;
        }
        if (where_ == Where::Record && (field_ == Field::Size || field_ == Field::Modified)) {
            const auto value = json_unsigned(text);
            if (!value) return false;
            (field_ == Field::Size ? record_.size : record_.modified) = *value;
            return true;
        }
        return scalar();
    }
    bool string(std::string_view text) override {
        if (where_ == Where::Root && member_ == Member::Version) {
            state_.manifest_version.assign(text);
            return true;
        }
        if (where_ == Where::Record && field_ == Field::Hash) {
            record_.hash.assign(text);
            return true;
        }
        if (where_ == Where::ReleaseFiles) {
            // In byte order and each once, as written.
            if (!state_.release_files.empty() && state_.release_files.back() >= text) return false;
            state_.release_files.emplace_back(text);
            return true;
        }
        if (where_ == Where::SignedKeys) {
            if (signed_.keys.size() == kMaxKeys) return false;
            signed_.keys.emplace_back(text);
            return true;
        }
        return scalar();
    }
    Open start_object() override {
        switch (where_) {
            case Where::Start:
                root_is_object_ = true;
                where_ = Where::Root;
                return Open::Read;
            case Where::Root:
                if (member_ == Member::Files) return where_ = Where::Files, Open::Read;
                if (member_ == Member::Signed || member_ == Member::SignedLauncher) {
                    where_ = Where::Signed;
                    signed_ = SignedRecord{};
                    signed_names_.clear();
                    return Open::Read;
                }
                return skip_if_unknown();
            case Where::Files:
                where_ = Where::Record;
                record_ = FileRecord{};
                record_names_.clear();
                return Open::Read;
            default:  // inside a record
                return skip_if_unknown();
        }
    }
    bool key(std::string_view name) override {
        switch (where_) {
            case Where::Root:
                member_ = name == "manifestVersion"  ? Member::Version
                          : name == "files"          ? Member::Files
                          : name == "signedManifest" ? Member::Signed
                          : name == "signedLauncher" ? Member::SignedLauncher
                          : name == "releaseFiles"   ? Member::ReleaseFiles
                          : name == "withdrawnFor"   ? Member::WithdrawnFor
                                                     : Member::Unknown;
                return root_names_.add(name, static_cast<int>(member_));
            case Where::Signed:
                signed_field_ = name == "sequence" ? SignedField::Sequence
                                : name == "keys"   ? SignedField::Keys
                                                   : SignedField::Unknown;
                return signed_names_.add(name, static_cast<int>(signed_field_));
            case Where::Files: {
                // Written in byte order, so each record goes at the end of the map.
                const std::size_t before = state_.files.size();
                record_at_ = state_.files.try_emplace(state_.files.end(), std::string(name));
                return state_.files.size() != before;  // else a repeated path
            }
            default:
                field_ = name == "size"       ? Field::Size
                         : name == "modified" ? Field::Modified
                         : name == "hash"     ? Field::Hash
                                              : Field::Unknown;
                return record_names_.add(name, static_cast<int>(field_));
        }
    }
    bool end_object() override {
        switch (where_) {
            case Where::Files:
                where_ = Where::Root;
                return true;
            case Where::Record:
                if (!record_names_.saw_all_known(3)) return false;  // a member is missing
                record_at_->second = std::move(record_);
                where_ = Where::Files;
                return true;
            case Where::Signed:
                if (!signed_names_.saw_all_known(2)) return false;
                (member_ == Member::Signed ? state_.signed_manifest : state_.signed_launcher) =
                    std::move(signed_);
                where_ = Where::Root;
                return true;
            default:
                return true;  // the root
        }
    }
    Open start_array() override {
        if (where_ == Where::Signed && signed_field_ == SignedField::Keys)
            return where_ = Where::SignedKeys, Open::Read;
        if (where_ == Where::Root && member_ == Member::ReleaseFiles)
            return where_ = Where::ReleaseFiles, Open::Read;
        return skip_if_unknown();
    }
    bool end_array() override {  // only `keys` and `releaseFiles` are read
        where_ = where_ == Where::ReleaseFiles ? Where::Root : Where::Signed;
        return true;
    }

  private:
    // The keys that signed a manifest are a few; a state file that lists more
    // is none this launcher wrote.
    static constexpr std::size_t kMaxKeys = 16;

    enum class Where { Start, Root, Files, Record, Signed, SignedKeys, ReleaseFiles };
    // The numbers of the known names (JsonMemberNames); Unknown is -1.
    enum class Member {
        Version,
        Files,
        Signed,
        SignedLauncher,
        ReleaseFiles,
        WithdrawnFor,
        Unknown = -1
    };
    enum class Field { Size, Modified, Hash, Unknown = -1 };  // the 3 a record must hold
    enum class SignedField { Sequence, Keys, Unknown = -1 };   // both required

    // Whether the value being read is that of an unknown member.
    bool unknown() const {
        return (where_ == Where::Root && member_ == Member::Unknown) ||
               (where_ == Where::Record && field_ == Field::Unknown) ||
               (where_ == Where::Signed && signed_field_ == SignedField::Unknown);
    }
    // A scalar is right only as the value of an unknown member.
    bool scalar() const { return unknown(); }
    // A container that is not read is skipped as the value of an unknown
    // member and refused anywhere else.
    Open skip_if_unknown() const { return unknown() ? Open::Skip : Open::Stop; }

    LocalState state_;
    Where where_ = Where::Start;
    bool root_is_object_ = false;
    Member member_ = Member::Unknown;
    Field field_ = Field::Unknown;
    JsonMemberNames root_names_;
    std::map<std::string, FileRecord, std::less<>>::iterator record_at_;
    FileRecord record_;
    JsonMemberNames record_names_;
    SignedField signed_field_ = SignedField::Unknown;
    SignedRecord signed_;
    JsonMemberNames signed_names_;
};

// A file's bytes in a buffer that the reads fill without zeroing it first.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// The state file of the largest manifest is under twice its size: a record
// takes some 80 bytes beside its path and hash, its line in releaseFiles its
// path and some 8, an entry some 30 beside its path and hash.
constexpr std::uint64_t kMaxStateBytes = 2 * build::kMaxDocumentBytes;

// The file's bytes; nullopt when it cannot be read or holds more than kMaxStateBytes.
std::optional<FileBytes> read_whole(const fs::path& path) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return std::nullopt;
    // Room for the size the file had a moment ago and one byte more, so that
    // a file that has not changed since is read without growing the buffer;
    // reading goes on until the end of the file.
    const platform::FileInfo info = platform::file_info(path, ec);
    if (!ec && info.size > kMaxStateBytes) return std::nullopt;
    std::size_t capacity = ec ? 0 : static_cast<std::size_t>(info.size) + 1;
    FileBytes out{std::make_unique_for_overwrite<char[]>(capacity), 0};
    for (;;) {
        if (out.size == capacity) {
            capacity = std::max<std::size_t>(2 * capacity, 64 * 1024);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(grown.get(), out.data.get(), out.size);
            out.data = std::move(grown);
        }
        const std::size_t got = file.read(out.data.get() + out.size, capacity - out.size, ec);
        if (ec) return std::nullopt;
        if (got == 0) return out;
        out.size += got;
        if (out.size > kMaxStateBytes) return std::nullopt;
    }
}

// Appends text as a JSON string literal with the standard escapes; text that
// is not UTF-8 (never produced by the reader) has its bad bytes replaced.
void append_quoted(std::string& out, std::string_view text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain && platform::is_valid_utf8(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Hands the state file's bytes to `emit` in consecutive pieces of about
// 64 KiB, until it returns false.
template <class Emit>
void write_state_json(const LocalState& state, Emit&& emit) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string out;
    out.reserve(kPiece + 1024);
    out += "{\n  \"manifestVersion\": ";
    append_quoted(out, state.manifest_version);
    out += ",\n  \"files\": ";
    if (state.files.empty()) {
        out += "{}";
    } else {
        out += "{";
        const char* separator = "\n";
        for (const auto& [path, record] : state.files) {
            out += separator;
            out += "    ";
            append_quoted(out, path);
            out += ": {\n      \"size\": ";
            append_number(out, record.size);
            out += ",\n      \"modified\": ";
            append_number(out, record.modified);
            out += ",\n      \"hash\": ";
            append_quoted(out, record.hash);
            out += "\n    }";
            separator = ",\n";
            if (out.size() >= kPiece) {
                if (!emit(std::string_view(out))) return;
                out.clear();
            }
        }
        out += "\n  }";
    }
    if (!state.release_files.empty()) {
        out += ",\n  \"releaseFiles\": [";
        const char* separator = "\n    ";
        for (const std::string& path : state.release_files) {
            out += separator;
            append_quoted(out, path);
            separator = ",\n    ";
            if (out.size() >= kPiece) {
                if (!emit(std::string_view(out))) return;
                out.clear();
            }
        }
        out += "\n  ]";
    }
    for (const auto& [name, record] : {std::pair{"signedManifest", &state.signed_manifest},
                                       std::pair{"signedLauncher", &state.signed_launcher}}) {
        if (!*record) continue;
        out += ",\n  \"";
        out += name;
        out += "\": {\n    \"sequence\": ";
        append_number(out, (*record)->sequence);
        out += ",\n    \"keys\": [";
        const char* separator = "\n      ";
        for (const std::string& key : (*record)->keys) {
            out += separator;
            append_quoted(out, key);
            separator = ",\n      ";
        }
        out += (*record)->keys.empty() ? "]" : "\n    ]";
        out += "\n  }";
    }
    if (state.withdrawn_for) {
        out += ",\n  \"withdrawnFor\": ";
        append_number(out, *state.withdrawn_for);
    }
    out += "\n}";
    emit(std::string_view(out));
}

// Whether the file already holds exactly the bytes state_json would give,
// compared piece by piece.
bool holds_exactly(const fs::path& path, const LocalState& state) {
    std::error_code ec;
    platform::SharedReadFile file(path, ec);
    if (ec) return false;
    bool same = true;
    std::string disk;
    write_state_json(state, [&](std::string_view piece) {
        same = platform::read_up_to(file, piece.size(), disk, ec) && disk == piece;
        return same;
    });
    // ... and nothing more.
    return same && platform::read_up_to(file, 1, disk, ec) && disk.empty();
}

}  // namespace

std::optional<LocalState> parse_state(std::string_view bytes) {
    return StateReader().result(bytes);
}

StateFile read_state_file(const fs::path& game_dir) {
    std::error_code ec;
    if (fs::symlink_status(game_dir / kStateFileName, ec).type() == fs::file_type::not_found)
        return {};
    const auto bytes = read_whole(game_dir / kStateFileName);
    auto state = bytes ? parse_state(bytes->view()) : std::nullopt;
    if (!state) return {{}, StateFile::Found::Damaged};
    return {std::move(*state), StateFile::Found::Read};
}

LocalState load_state(const fs::path& game_dir) {
    return std::move(read_state_file(game_dir).state);
}

std::string state_json(const LocalState& state) {
    std::string out;
    // About what one record takes beside its path, to grow the text once.
    constexpr std::size_t kPerRecord = 150;
    out.reserve(64 + state.manifest_version.size() + state.files.size() * kPerRecord);
    write_state_json(state, [&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

UpdateResult<Ok> save_state(const fs::path& game_dir, const LocalState& state) {
    // A state file that already holds these bytes is left alone.
    if (holds_exactly(game_dir / kStateFileName, state)) return Ok{};
    // A record trusts a file by its size and time, so everything written to
    // the game folder so far reaches the disk before the records that name it.
    std::error_code ec;
    const platform::Folder folder(game_dir, ec);
    if (!ec) folder.sync_file_system(ec);
    if (ec) return UpdateError(UpdateError::Io{game_dir, ec});
    return replace_file(game_dir, kStateFileName, state_json(state));
}

bool state_exists(const fs::path& game_dir) {
    std::error_code ec;
    return fs::is_regular_file(game_dir / kStateFileName, ec);
}

}  // namespace dunmarr
