/*
 * Parses a Content-Range value in two stages: without a readable first position there is no
 * result, while a fault after it only leaves `last` unset.
 */
#include "core/http/content_range.h"

#include <charconv>

namespace dunmarr {

namespace {

// An unsigned decimal number, the whole text, with at most one leading "+".
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses a number past 64 bits as well as trailing text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
    for (const char c : value) {
        // Bytes above 0x7e fail whether char is signed (negative, so below 0x20) or not.
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    }
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit)) return std::nullopt;
    value.remove_prefix(kUnit.size());
    const std::size_t dash = value.find('-');
    const auto first = number(value.substr(0, dash));
    if (!first) return std::nullopt;
    ContentRange range{*first, std::nullopt};
    if (dash == std::string_view::npos) return range;

    const std::string_view rest = value.substr(dash + 1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return range;
    const auto last = number(rest.substr(0, slash));
    const std::string_view complete = rest.substr(slash + 1);
    if (!last || *last < *first) return range;
    if (complete != "*") {
        const auto length = number(complete);
        // Positions count from 0, so the length must exceed `last`: "bytes 5-9/10" sets it to 9,
        // "bytes 5-9/9" keeps only first = 5.
        if (!length || *length <= *last) return range;
    }
    range.last = last;
    return range;
}

}  // namespace dunmarr
