#include "core/feeds/online.h"

#include <algorithm>
#include <limits>

#include "core/json/strict_json.h"

namespace dunmarr {

namespace {
// Only the top-level object, where `online` is, is checked for repeated members.
bool check_top_level(JsonLocation at) {
    return at.empty();
}
}  // namespace

std::optional<std::uint64_t> parse_online_count(std::string_view body) {
    auto json = parse_json_strict(body, check_top_level);
    if (!json.ok()) return std::nullopt;
    if (!json->is_object()) return 0;
    auto it = json->find("online");
    // The reader keeps digits-only numbers as unsigned; a sign, a fraction, an
    // exponent or more than 64 bits make another kind of number.
    if (it == json->end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

std::int32_t online_count_for_window(std::uint64_t count) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(count, kMax));
}

}  // namespace dunmarr
