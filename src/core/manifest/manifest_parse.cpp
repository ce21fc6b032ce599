#include "core/manifest/manifest.h"
#include "core/json/json_events.h"

namespace dunmarr {

namespace {

// Reads the manifest as the parser streams it. Repeated members count in the
// document, in `files` and in each of its entries; the values of unknown
// members are skipped whatever they hold. Errors of content (a missing member,
// a wrong type) are kept and reported once the whole text has been read, in
// the order: the document, `version`, `generatedAtUtc`, `baseUrl`, `files`,
// then the first bad entry (its `path`, `size`, `hash` in that order); errors
// of the text itself, repeated members included, end the reading at once.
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
        if (version_ != Slot::Good) return bad_member(version_, "version", "", "a string");
        if (generated_ == Slot::Bad)
            return bad_member(generated_, "generatedAtUtc", "", "a string");
        if (base_url_ == Slot::Bad) return bad_member(base_url_, "baseUrl", "", "a string");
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
    bool boolean(bool) override { return scalar(); }
    bool number(std::string_view text) override {
        if (where_ == Where::Root && member_ == Member::Sequence) {
            manifest_.sequence = json_unsigned(text);
            return true;
        }
        if (where_ == Where::Entry && field_ == Field::Size) {
            if (const auto size = json_unsigned(text)) {
                entry_.size = *size;
                size_ = Slot::Good;
                return true;
            }
        }
        if (where_ == Where::Entry && field_ == Field::BlockSize) {
            entry_.block_size = json_unsigned(text).value_or(0);
            return true;
        }
        return scalar();
    }
    bool string(std::string_view text) override {
        if (where_ == Where::Root) {
            switch (member_) {
                case Member::Version:
                    return take(manifest_.version, version_, text);
                case Member::Generated:
                    return take(manifest_.generated_at_utc, generated_, text);
                case Member::BaseUrl:
                    return take(manifest_.base_url, base_url_, text);
                case Member::Expires:
                    manifest_.expires_at_utc.emplace(text);
                    return true;
                default:
                    break;
            }
        } else if (where_ == Where::Mirrors) {
            if (manifest_.mirrors.size() == kMaxMirrors) mirrors_bad_ = true;
            if (!mirrors_bad_) manifest_.mirrors.emplace_back(text);
            return true;
        } else if (where_ == Where::Entry) {
            if (field_ == Field::Path) return take(entry_.path, path_, text);
            if (field_ == Field::Hash) return take(entry_.hash, hash_, text);
            if (field_ == Field::BlockMap) {
                entry_.block_map.assign(text);
                return true;
            }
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
                if (member_ == Member::Files) {  // the wrong type, but its names still count
                    files_ = Slot::Bad;
                    where_ = Where::FilesObject;
                    seen_.clear();
                    return Open::Read;
                }
                break;
            case Where::Files:
                where_ = Where::Entry;
                entry_ = ManifestFile{};
                path_ = size_ = hash_ = Slot::Missing;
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
                member_ = name == "version"          ? Member::Version
                          : name == "generatedAtUtc" ? Member::Generated
                          : name == "baseUrl"        ? Member::BaseUrl
                          : name == "files"          ? Member::Files
                          : name == "sequence"       ? Member::Sequence
                          : name == "expiresAtUtc"   ? Member::Expires
                          : name == "mirrors"        ? Member::Mirrors
                                                     : Member::Unknown;
                return unique(root_seen_, name, static_cast<int>(member_), "the document");
            case Where::FilesObject:
                return unique(seen_, name, -1, "files");
            case Where::Entry:
                field_ = name == "path"        ? Field::Path
                         : name == "size"      ? Field::Size
                         : name == "hash"      ? Field::Hash
                         : name == "blockSize" ? Field::BlockSize
                         : name == "blockMap"  ? Field::BlockMap
                                               : Field::Unknown;
                if (seen_.add(name, static_cast<int>(field_))) return true;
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
        if (where_ == Where::Root && member_ == Member::Files) {
            files_ = Slot::Good;
            where_ = Where::Files;
            return Open::Read;
        }
        if (where_ == Where::Root && member_ == Member::Mirrors) {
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
    // The bit numbers of the known names; Unknown is -1.
    enum class Member {
        Version, Generated, BaseUrl, Files, Sequence, Expires, Mirrors, Unknown = -1
    };
    enum class Field { Path, Size, Hash, BlockSize, BlockMap, Unknown = -1 };
    enum class Slot { Missing, Bad, Good };

    static UpdateError error(std::string message) {
        return UpdateError::Manifest{std::move(message)};
    }
    static std::string member_message(Slot slot, const char* name, const std::string& where,
                                      const char* type) {
        if (slot == Slot::Missing) return "missing member \"" + std::string(name) + "\"" + where;
        return "member \"" + std::string(name) + "\"" + where + " must be " + type;
    }
    static UpdateError bad_member(Slot slot, const char* name, const std::string& where,
                                  const char* type) {
        return error(member_message(slot, name, where, type));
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

    bool take(std::string& into, Slot& slot, std::string_view text) {
        into.assign(text);
        slot = Slot::Good;
        return true;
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
                switch (member_) {
                    case Member::Version:
                        version_ = Slot::Bad;
                        break;
                    case Member::Generated:
                        generated_ = Slot::Bad;
                        break;
                    case Member::BaseUrl:
                        base_url_ = Slot::Bad;
                        break;
                    case Member::Files:
                        files_ = Slot::Bad;
                        break;
                    case Member::Sequence:
                        manifest_.sequence.reset();
                        break;
                    case Member::Expires:
                        manifest_.expires_at_utc.emplace();
                        break;
                    case Member::Mirrors:
                        mirrors_bad_ = true;
                        break;
                    case Member::Unknown:
                        break;
                }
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
                if (field_ == Field::Path) path_ = Slot::Bad;
                if (field_ == Field::Size) size_ = Slot::Bad;
                if (field_ == Field::Hash) hash_ = Slot::Bad;
                if (field_ == Field::BlockSize) entry_.block_size = 0;
                if (field_ == Field::BlockMap) entry_.block_map.clear();
                break;
            default:
                break;
        }
    }

    void finish_entry() {
        const std::size_t index = index_++;
        if (entry_error_) return;  // nothing after the first bad entry is kept
        if (path_ == Slot::Good && size_ == Slot::Good && hash_ == Slot::Good) {
            // Past the room the list is full of entries validate_manifest
            // refuses one of (see result); the rest are not kept.
            if (manifest_.files.size() < room_)
                manifest_.files.push_back(std::move(entry_));
            else
                overflowed_ = true;
            return;
        }
        const std::string where = " in files[" + std::to_string(index) + "]";
        if (path_ != Slot::Good)
            entry_error_ = member_message(path_, "path", where, "a string");
        else if (size_ != Slot::Good)
            entry_error_ = member_message(size_, "size", where, "a non-negative integer");
        else
            entry_error_ = member_message(hash_, "hash", where, "a string");
    }

    Manifest manifest_;
    Where where_ = Where::Start;
    Member member_ = Member::Unknown;
    Field field_ = Field::Unknown;
    JsonMemberNames root_seen_;
    JsonMemberNames seen_;  // of the entry or the `files` object being read
    bool root_is_object_ = false;
    Slot version_ = Slot::Missing, generated_ = Slot::Missing, base_url_ = Slot::Missing,
         files_ = Slot::Missing;
    ManifestFile entry_;
    Slot path_ = Slot::Missing, size_ = Slot::Missing, hash_ = Slot::Missing;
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
