// The server's online-player count: a JSON object with a member `online`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dunmarr {

// The count of an online answer. nullopt when the body is not well-formed JSON.
// Any well-formed answer without a usable `online` (a non-negative whole number
// written with digits only, within 64 bits) counts 0.
std::optional<std::uint64_t> parse_online_count(std::string_view body);

// The count as the window stores it (32-bit signed): larger counts become the
// largest 32-bit value rather than wrapping.
std::int32_t online_count_for_window(std::uint64_t count);

}  // namespace dunmarr
