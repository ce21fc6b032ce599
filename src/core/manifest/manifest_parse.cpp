#include "core/manifest/manifest.h"

#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_events.h"

namespace dunmarr {

namespace {

// How a member whose value is a string or a number is read. Each table below
// lists its object's members in the order their errors are reported; a
// member added to the format is one row.
enum class ValueType { String, Number, Boolean };
enum class Need {
    Required,  // missing, or of the wrong type: an error
    Typed,     // may be missing; of the wrong type: an error
    Free,      // neither is an error: a wrong type only undoes what `wrong` says
};
template <class Target>
struct ValueMember {
    std::string_view name;
    ValueType type;
    Need need;
    const char* type_text;  // for the errors of a Required or Typed member
    // Keeps a value of the member's type (a number as its text); false when
    // it is not one the member takes, which counts as the wrong type.
    bool (*read)(Target&, std::string_view);
    // A value of the wrong type; null: nothing to undo.
    void (*wrong)(Target&) = nullptr;
};

constexpr ValueMember<Manifest> kDocumentMembers[] = {
    {"version", ValueType::String, Need::Required, "a string",
     [](Manifest& m, std::string_view text) { return m.version.assign(text), true; }},
    {"generatedAtUtc", ValueType::String, Need::Typed, "a string",
     [](Manifest& m, std::string_view text) { return m.generated_at_utc.assign(text), true; }},
    {"baseUrl", ValueType::String, Need::Typed, "a string",
     [](Manifest& m, std::string_view text) { return m.base_url.assign(text), true; }},
    // A sequence that is no unsigned integer is as good as none.
    {"sequence", ValueType::Number, Need::Free, nullptr,
     [](Manifest& m, std::string_view text) { return m.sequence = json_unsigned(text), true; },
     [](Manifest& m) { m.sequence.reset(); }},
    // One of the wrong type is empty, which validate_manifest refuses.
    {"expiresAtUtc", ValueType::String, Need::Free, nullptr,
     [](Manifest& m, std::string_view text) { return m.expires_at_utc.emplace(text), true; },
     [](Manifest& m) { m.expires_at_utc.emplace(); }},
    // The coming release's announcement says when it applies; one of the
    // wrong type is empty, which the announcement's check refuses.
    {"activatesAtUtc", ValueType::String, Need::Free, nullptr,
     [](Manifest& m, std::string_view text) { return m.activates_at_utc.emplace(text), true; },
     [](Manifest& m) { m.activates_at_utc.emplace(); }},
};

constexpr ValueMember<ManifestFile> kEntryMembers[] = {
    {"path", ValueType::String, Need::Required, "a string",
     [](ManifestFile& f, std::string_view text) { return f.path.assign(text), true; }},
    {"size", ValueType::Number, Need::Required, "a non-negative integer",
     [](ManifestFile& f, std::string_view text) {
         const auto size = json_unsigned(text);
         if (size) f.size = *size;
         return size.has_value();
     }},
    {"hash", ValueType::String, Need::Required, "a string",
     [](ManifestFile& f, std::string_view text) { return f.hash.assign(text), true; }},
    // No block map, or one of the wrong type: the file is downloaded whole.
    {"blockSize", ValueType::Number, Need::Free, nullptr,
     [](ManifestFile& f, std::string_view text) {
         return f.block_size = json_unsigned(text).value_or(0), true;
     },
     [](ManifestFile& f) { f.block_size = 0; }},
    {"blockMap", ValueType::String, Need::Free, nullptr,
     [](ManifestFile& f, std::string_view text) { return f.block_map.assign(text), true; },
     [](ManifestFile& f) { f.block_map.clear(); }},
    // Anything but true leaves the file enforced, as a launcher that knows no `keep` has it.
    {"keep", ValueType::Boolean, Need::Free, nullptr,
     [](ManifestFile& f, std::string_view text) { return f.keep = text == "true", true; },
     [](ManifestFile& f) { f.keep = false; }},
    {"chunkMap", ValueType::String, Need::Free, nullptr,
     [](ManifestFile& f, std::string_view text) { return f.chunk_map.assign(text), true; },
     [](ManifestFile& f) { f.chunk_map.clear(); }},
    // No torrent, or one of the wrong type: the file comes from the servers alone.
    {"torrent", ValueType::String, Need::Free, nullptr,
     [](ManifestFile& f, std::string_view text) { return f.torrent.assign(text), true; },
     [](ManifestFile& f) { f.torrent.clear(); }},
};

constexpr int kDocumentValues = static_cast<int>(std::size(kDocumentMembers));
constexpr int kEntryValues = static_cast<int>(std::size(kEntryMembers));

// The row of `name` in a table, which is also its bit in JsonMemberNames; -1: none.
template <class Target, std::size_t N>
int row_of(const ValueMember<Target> (&table)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].name == name) return static_cast<int>(i);
    return -1;
}

class ManifestReader final : public JsonHandler {
  public:
    UpdateResult<Manifest> result(std::string_view text) && {
        // Room for one entry more than the text can hold valid ones (each
        // takes kMinEntryBytes or more), so that the list is never moved
        // while it grows; pages of the room that stay unused are never
        // touched. A list that fills the room holds an invalid entry, and
        // entries of a few bytes cost no more memory than the room.
        room_ = text.size() / kMinEntryBytes + 1;
        manifest_.files.reserve(room_);
        if (auto read = read_json(text, *this); !read) return error(std::move(read).error());
        if (!root_is_object_) return error("the manifest must be a JSON object");
        if (const std::size_t i = first_wrong(kDocumentMembers, document_slots_);
            i < std::size(kDocumentMembers)) {
            const ValueMember<Manifest>& member = kDocumentMembers[i];
            return error(member_message(document_slots_[i], member.name, "", member.type_text));
        }
        if (files_ == Slot::Missing) return error("missing member \"files\"");
        if (files_ == Slot::Bad) return error("member \"files\" must be an array");
        if (entry_error_) return error(std::move(*entry_error_));
        // The entries kept hold the first one validate_manifest refuses of
        // the whole list, as the check goes in order.
        if (overflowed_) {
            auto valid = validate_manifest(std::move(manifest_));
            if (!valid) return std::move(valid).error();
            return error("more entries than the manifest's size can hold");
        }
        if (mirrors_bad_) manifest_.mirrors.clear();  // an offer the launcher can pass by
        return std::move(manifest_);
    }

    bool null() override { return scalar(); }
    bool boolean(bool b) override { return value(ValueType::Boolean, b ? "true" : "false"); }
    bool number(std::string_view text) override { return value(ValueType::Number, text); }
    bool string(std::string_view text) override {
        if (where_ == Where::Mirrors) {
            if (manifest_.mirrors.size() == kMaxMirrors) mirrors_bad_ = true;
            if (!mirrors_bad_) manifest_.mirrors.emplace_back(text);
            return true;
        }
        return value(ValueType::String, text);
    }

    Open start_object() override {
        switch (where_) {
            case Where::Start:
                root_is_object_ = true;
                where_ = Where::Root;
                return Open::Read;
            case Where::Root:
                if (member_ == kFiles) {  // the wrong type, but its names still count
                    files_ = Slot::Bad;
                    where_ = Where::FilesObject;
                    seen_.clear();
                    return Open::Read;
                }
                break;
            case Where::Files:
                where_ = Where::Entry;
                entry_ = ManifestFile{};
                entry_slots_.fill(Slot::Missing);
                seen_.clear();
                return Open::Read;
            default:
                break;
        }
        // A value of the wrong type, or of an unknown member: passed over whole.
        mark_bad();
        return Open::Skip;
    }

    bool key(std::string_view name) override {
        switch (where_) {
            case Where::Root:
                member_ = name == "files"     ? kFiles
                          : name == "mirrors" ? kMirrors
                                              : row_of(kDocumentMembers, name);
                return unique(root_seen_, name, member_, "the document");
            case Where::FilesObject:
                return unique(seen_, name, -1, "files");
            case Where::Entry:
                field_ = row_of(kEntryMembers, name);
                if (seen_.add(name, field_)) return true;
                return refuse(seen_, name, "files[" + std::to_string(index_) + "]");
            default:
                return true;
        }
    }

    bool end_object() override {
        switch (where_) {
            case Where::FilesObject:
                where_ = Where::Root;
                break;
            case Where::Entry:
                finish_entry();
                where_ = Where::Files;
                break;
            default:
                where_ = Where::Done;
                break;  // the root
        }
        return true;
    }

    Open start_array() override {
        if (where_ == Where::Root && member_ == kFiles) {
            files_ = Slot::Good;
            where_ = Where::Files;
            return Open::Read;
        }
        if (where_ == Where::Root && member_ == kMirrors) {
            where_ = Where::Mirrors;
            return Open::Read;
        }
        mark_bad();
        return Open::Skip;
    }

    bool end_array() override {
        where_ = Where::Root;  // the end of `files` or `mirrors`, the only arrays read
        return true;
    }

  private:
    enum class Where { Start, Root, Files, FilesObject, Entry, Mirrors, Done };
    // The document's members past its table's rows, numbered after them; a
    // member's number is its bit in JsonMemberNames, and -1 is an unknown one.
    static constexpr int kFiles = kDocumentValues;
    static constexpr int kMirrors = kDocumentValues + 1;
    enum class Slot { Missing, Bad, Good };

    static UpdateError error(std::string message) {
        return UpdateError::Manifest{std::move(message)};
    }
    static std::string member_message(Slot slot, std::string_view name, const std::string& where,
                                      const char* type) {
        if (slot == Slot::Missing) return "missing member \"" + std::string(name) + "\"" + where;
        return "member \"" + std::string(name) + "\"" + where + " must be " + type;
    }
    // The first member of the table that is missing or of the wrong type
    // where that is an error; N: none.
    template <class Target, std::size_t N>
    static std::size_t first_wrong(const ValueMember<Target> (&table)[N],
                                   const std::array<Slot, N>& slots) {
        for (std::size_t i = 0; i < N; ++i) {
            const Need need = table[i].need;
            if (need == Need::Required ? slots[i] != Slot::Good
                                       : need == Need::Typed && slots[i] == Slot::Bad)
                return i;
        }
        return N;
    }

    // The shortest valid entry, with its 64-digit hash and the comma after it:
    // {"path":"a","size":0,"hash":"…"},
    static constexpr std::size_t kMinEntryBytes = 96;
    // More mirrors than this are no offer the launcher takes: each costs a
    // string, some ten times the bytes of an empty one in the text.
    static constexpr std::size_t kMaxMirrors = 64;

    bool unique(JsonMemberNames& seen, std::string_view name, int bit, const std::string& where) {
        return seen.add(name, bit) || refuse(seen, name, where);
    }
    // The name `seen` did not take: a repeated one, or one too many.
    bool refuse(const JsonMemberNames& seen, std::string_view name, const std::string& where) {
        if (seen.too_many())
            stop_reason = "more than " + std::to_string(JsonMemberNames::kMaxOthers) +
                          " unknown members in " + where;
        else
            stop_reason = "duplicate member \"" + std::string(name) + "\" in " + where;
        return false;
    }

    // A string or a number: kept when it is the value of a member of the
    // document or of the entry that takes it, else of the wrong type.
    bool value(ValueType type, std::string_view text) {
        if (where_ == Where::Root && member_ >= 0 && member_ < kDocumentValues)
            return read(kDocumentMembers[member_], manifest_, document_slots_[member_], type, text);
        if (where_ == Where::Entry && field_ >= 0)
            return read(kEntryMembers[field_], entry_, entry_slots_[field_], type, text);
        return scalar();
    }
    template <class Target>
    bool read(const ValueMember<Target>& member, Target& target, Slot& slot, ValueType type,
              std::string_view text) {
        if (type == member.type && member.read(target, text)) {
            slot = Slot::Good;
            return true;
        }
        return scalar();
    }

    // A scalar value: a wrong type wherever a known member expects another,
    // an element of `files` that is no object.
    bool scalar() {
        mark_bad();
        return true;
    }

    // The value just started is of the wrong type for the member it belongs to.
    void mark_bad() {
        switch (where_) {
            case Where::Start:
                break;  // the root: not an object
            case Where::Root:
                if (member_ >= 0 && member_ < kDocumentValues)
                    wrong(kDocumentMembers[member_], manifest_, document_slots_[member_]);
                else if (member_ == kFiles)
                    files_ = Slot::Bad;
                else if (member_ == kMirrors)
                    mirrors_bad_ = true;
                break;
            case Where::Files:
                if (!entry_error_)
                    entry_error_ = "files[" + std::to_string(index_) + "] must be an object";
                ++index_;
                break;
            case Where::Mirrors:
                mirrors_bad_ = true;
                break;
            case Where::Entry:
                if (field_ >= 0) wrong(kEntryMembers[field_], entry_, entry_slots_[field_]);
                break;
            default:
                break;
        }
    }
    template <class Target>
    static void wrong(const ValueMember<Target>& member, Target& target, Slot& slot) {
        slot = Slot::Bad;
        if (member.wrong) member.wrong(target);
    }

    void finish_entry() {
        const std::size_t index = index_++;
        if (entry_error_) return;  // nothing after the first bad entry is kept
        const std::size_t wrong = first_wrong(kEntryMembers, entry_slots_);
        if (wrong == std::size(kEntryMembers)) {
            // Past the room the list is full of entries validate_manifest
            // refuses one of (see result); the rest are not kept.
            if (manifest_.files.size() < room_)
                manifest_.files.push_back(std::move(entry_));
            else
                overflowed_ = true;
            return;
        }
        entry_error_ = member_message(entry_slots_[wrong], kEntryMembers[wrong].name,
                                      " in files[" + std::to_string(index) + "]",
                                      kEntryMembers[wrong].type_text);
    }

    Manifest manifest_;
    Where where_ = Where::Start;
    int member_ = -1;  // of the document's member being read (see kFiles)
    int field_ = -1;   // the row in kEntryMembers of the entry's member being read
    JsonMemberNames root_seen_;
    JsonMemberNames seen_;  // of the entry or the `files` object being read
    bool root_is_object_ = false;
    std::array<Slot, kDocumentValues> document_slots_{};  // Missing, each
    Slot files_ = Slot::Missing;
    ManifestFile entry_;
    std::array<Slot, kEntryValues> entry_slots_{};
    std::size_t index_ = 0;    // of the next element of `files`
    std::size_t room_ = 0;     // the entries kept at most
    bool overflowed_ = false;  // an entry came past the room
    std::optional<std::string> entry_error_;
    bool mirrors_bad_ = false;  // `mirrors` is not an array of at most kMaxMirrors strings
};

}  // namespace

UpdateResult<Manifest> parse_manifest(std::string_view bytes) {
    return ManifestReader().result(bytes);
}

}  // namespace dunmarr
