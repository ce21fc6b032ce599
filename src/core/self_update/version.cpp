/*
 * Turns dotted version texts into lists of numbers and orders two of them. Both sides go through
 * the same parser, so a leading "v", a "+" or extra zeros do not affect the order, and a text that
 * fails to parse makes the comparison false.
 */
#include "core/self_update/version.h"

#include <algorithm>
#include <charconv>

namespace dunmarr {

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    std::vector<std::uint64_t> pieces;
    for (;;) {
        const std::size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (piece.starts_with('+')) piece.remove_prefix(1);
        // Empty pieces, as in "1..2" or "1.", end here.
        if (piece.empty() ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t value = 0;
        // A value of 2^64 or more sets ec.
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        pieces.push_back(value);
        if (dot == std::string_view::npos) return pieces;
        text.remove_prefix(dot + 1);
    }
}

bool is_newer_version(std::string_view published, std::string_view current) {
    const auto a = parse_version(published);
    const auto b = parse_version(current);
    if (!a || !b) return false;
    // Asks whether current sorts before published; as numbers, 1.9 precedes 1.10.
    return std::lexicographical_compare(b->begin(), b->end(), a->begin(), a->end());
}

}  // namespace dunmarr
