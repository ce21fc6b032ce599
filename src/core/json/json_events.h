// A strict streaming reader for the large JSON documents the engine consumes
// (the game manifest, the local state): it hands each value to a handler as it
// is read, so no document tree is built. The text must be exactly one JSON
// document (an optional UTF-8 byte-order mark, then nothing but white space
// after it), with valid UTF-8 in every string, unpaired surrogate escapes
// included. Repeated member names are the handler's to check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace dunmarr {

// Receives the document's values in order. Each call returns false to stop the
// reading; the handler then says why in `stop_reason`.
class JsonHandler {
  public:
    virtual ~JsonHandler() = default;

    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    // The number as written in the document (its grammar already checked).
    virtual bool number(std::string_view text) = 0;
    virtual bool string(std::string_view text) = 0;
    virtual bool start_object() = 0;
    virtual bool key(std::string_view name) = 0;
    virtual bool end_object() = 0;
    virtual bool start_array() = 0;
    virtual bool end_array() = 0;

    std::string stop_reason;
};

// Reads the text, calling the handler for each value. The error is the
// handler's stop reason, or the reader's message with the byte offset.
Result<Ok, std::string> read_json(std::string_view text, JsonHandler& handler);

// A number's text as an unsigned 64-bit integer: digits only (no sign,
// fraction or exponent) and within range; nullopt otherwise.
std::optional<std::uint64_t> json_unsigned(std::string_view number);

}  // namespace dunmarr
