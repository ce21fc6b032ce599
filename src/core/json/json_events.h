// The engine's JSON readers, and which document each one serves.
//
// parse_json_strict (strict_json.h, on nlohmann/json) builds the whole
// document as a tree, which the caller then looks up member by member. It
// serves the small documents: the news feed and the online count
// (feeds/news.cpp, feeds/online.cpp; a feed answer is at most kMaxFeedBytes)
// and the launcher record, launcher.json, which holds one entry per platform
// (self_update/launcher_record.cpp; the publishing tool reads it back too).
// The caller names the objects checked for repeated members; the errors are
// nlohmann's messages.
//
// read_json (below, on RapidJSON's event reader) builds no tree: it hands the
// values in order to a JsonHandler, which keeps what it needs as it goes. It
// serves the documents that list every game file, a hundred thousand entries
// and more, where a tree would cost far more memory and time than the records
// themselves: the game manifest (manifest/manifest_parse.cpp) and the local
// state file (files/state.cpp). Each has a handler written for it that checks
// the types and refuses repeated members (JsonMemberNames); read_json passes
// over the values the handler does not read (JsonHandler::Open).
//
// Both readers take exactly one document (an optional UTF-8 byte-order mark,
// then nothing but white space after it) with valid UTF-8 in every string,
// unpaired surrogate escapes included, and nesting no deeper than
// kMaxJsonDepth. Their memory grows with the text: each level the reader is
// in and each member name it keeps to find repeats cost memory, a value's
// length or count alone does not (a handler keeps a bounded number of them).
// Writing is apart from reading: nlohmann writes the launcher record and the
// game manifest (manifest/manifest_write.cpp, for the publishing tool), and
// the state file is written by hand (files/state.cpp) for exact bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/base/result.h"

namespace dunmarr {

// The deepest nesting either reader takes: our documents nest 3 levels, and a
// member a newer publisher adds has room to spare. Each level costs the
// reader a frame; a document of brackets alone would otherwise cost far more
// memory than its bytes.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Receives the document's values in order; repeated member names are its to
// check. Each call returns false (Open::Stop at the start of a container) to
// stop the reading; the handler then says why in `stop_reason`.
class JsonHandler {
  public:
    // What the reading does with an object or an array that starts: reads it,
    // passes over it with all it holds, or stops. The handler hears nothing
    // of a container it skips, its end included; the text in it must still be
    // JSON, with valid UTF-8 in every string.
    enum class Open { Read, Skip, Stop };

    virtual ~JsonHandler() = default;

    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    // The number as written in the document (its grammar already checked).
    virtual bool number(std::string_view text) = 0;
    virtual bool string(std::string_view text) = 0;
    virtual Open start_object() = 0;
    virtual bool key(std::string_view name) = 0;
    virtual bool end_object() = 0;
    virtual Open start_array() = 0;
    virtual bool end_array() = 0;

    std::string stop_reason;
};

// The member names seen in one object, for a handler to refuse a repeated
// one. The names the handler knows are numbered from 0 (up to 31) and kept as
// bits; other names go to a set made only when there are any, and at most
// kMaxOthers of them: a set node costs some ten times the bytes of a short
// name, so an object of a million unknown members would cost far more than
// the document.
class JsonMemberNames {
  public:
    static constexpr std::size_t kMaxOthers = 1024;

    // False when the name was seen before in this object, or is one name
    // more than kMaxOthers the handler does not know (too_many() then says
    // so). `known` is the name's number, or -1 for a name the handler does
    // not know.
    bool add(std::string_view name, int known) {
        if (known < 0) {
            if (others_.size() < kMaxOthers) return others_.emplace(name).second;
            too_many_ = !others_.contains(std::string(name));
            return false;
        }
        const unsigned bit = 1u << known;
        if (known_ & bit) return false;
        known_ |= bit;
        return true;
    }
    // Whether the last add refused a name for being one too many.
    bool too_many() const { return too_many_; }
    // Whether the known names numbered 0 to count - 1 were all seen.
    bool saw_all_known(int count) const { return known_ == (1u << count) - 1; }
    // For the next object.
    void clear() {
        known_ = 0;
        too_many_ = false;
        if (!others_.empty()) others_.clear();
    }

  private:
    unsigned known_ = 0;
    bool too_many_ = false;
    std::unordered_set<std::string> others_;
};

// Reads the text, calling the handler for each value. The error is the
// handler's stop reason, or the reader's message with the byte offset.
Result<Ok, std::string> read_json(std::string_view text, JsonHandler& handler);

// A number's text as an unsigned 64-bit integer: digits only (no sign,
// fraction or exponent) and within range; nullopt otherwise.
std::optional<std::uint64_t> json_unsigned(std::string_view number);

}  // namespace dunmarr
