#include "core/json/json_events.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>

#include "platform/text.h"

namespace dunmarr {

namespace {

// RapidJSON's handler interface on top of JsonHandler. Every string and name
// passes the strict UTF-8 test once its escapes are decoded: the test refuses
// bad bytes as written and what an unpaired surrogate escape decodes to alike,
// so the reader copies string bytes without testing them itself. Inside a
// container the handler skips, nothing reaches the handler.
class Adapter {
  public:
    using Ch = char;
    explicit Adapter(JsonHandler& handler) : handler_(handler) {}

    bool Null() { return skipping() || handler_.null(); }
    bool Bool(bool b) { return skipping() || handler_.boolean(b); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return skipping() || handler_.number({s, n});
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view text(s, n);
        return valid(text) && (skipping() || handler_.string(text));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view name(s, n);
        return valid(name) && (skipping() || handler_.key(name));
    }
    bool StartObject() {
        return deeper() && enter(skipping() ? Open::Skip : handler_.start_object());
    }
    bool EndObject(rapidjson::SizeType) {
        --depth_;
        return skipping() ? leave() : handler_.end_object();
    }
    bool StartArray() {
        return deeper() && enter(skipping() ? Open::Skip : handler_.start_array());
    }
    bool EndArray(rapidjson::SizeType) {
        --depth_;
        return skipping() ? leave() : handler_.end_array();
    }
    // Numbers always arrive as text (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

  private:
    using Open = JsonHandler::Open;

    bool valid(std::string_view text) {
        if (platform::is_valid_utf8(text)) return true;
        handler_.stop_reason = "a string is not valid UTF-8";
        return false;
    }

    // A container starts, skipped ones included.
    bool deeper() {
        if (++depth_ <= kMaxJsonDepth) return true;
        handler_.stop_reason = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }

    bool skipping() const { return skip_depth_ > 0; }
    // A container starts: `open` is the handler's answer, or Skip inside a skipped one.
    bool enter(Open open) {
        if (open == Open::Skip) ++skip_depth_;
        return open != Open::Stop;
    }
    // A skipped container ends.
    bool leave() {
        --skip_depth_;
        return true;
    }

    JsonHandler& handler_;
    std::size_t depth_ = 0;       // containers open
    std::size_t skip_depth_ = 0;  // containers open inside the skipped value, itself included
};

}  // namespace

Result<Ok, std::string> read_json(std::string_view text, JsonHandler& handler) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t skipped = 0;
    if (text.starts_with(kByteOrderMark)) skipped = kByteOrderMark.size();
    text.remove_prefix(skipped);

    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    Adapter adapter(handler);
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, adapter);
    // The reader takes a NUL byte for the end of the text; anything after one is trailing data.
    if (!result.IsError() && stream.Tell() == text.size()) return Ok{};
    if (!result.IsError())
        return "parse error at byte " + std::to_string(stream.Tell() + skipped) +
               ": The document root must not be followed by other values.";
    if (result.Code() == rapidjson::kParseErrorTermination && !handler.stop_reason.empty())
        return handler.stop_reason;
    return "parse error at byte " + std::to_string(result.Offset() + skipped) + ": " +
           rapidjson::GetParseError_En(result.Code());
}

std::optional<std::uint64_t> json_unsigned(std::string_view number) {
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace dunmarr
