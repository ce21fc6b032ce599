// Strict reading of the small JSON documents the engine consumes (the news
// feed, the online count, the launcher record) into a tree: one document,
// nothing but white space after it, and no member named twice in the objects
// that matter. Which reader serves which document, and why: json_events.h.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace dunmarr {

// Where a container sits in the document: the member names leading to it, with
// "[]" for an array element. The root is the empty location.
using JsonLocation = std::span<const std::string>;

// Says whether the container at a location is checked for repeated member
// names. A container below an unchecked one is never checked, so values the
// reader skips anyway may hold anything.
using JsonInspect = bool (*)(JsonLocation);

// Parses text as one JSON document, nested no deeper than kMaxJsonDepth
// (json_events.h). On failure the error is the JSON reader's message,
// `duplicate member "NAME" in LOCATION` for a repeated member, or "nested
// deeper than 64 levels".
Result<nlohmann::json, std::string> parse_json_strict(std::string_view text, JsonInspect inspect);

}  // namespace dunmarr
