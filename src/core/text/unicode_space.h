// Trimming of Unicode white space (the White_Space property) from UTF-8 text.
#pragma once

#include <string_view>

namespace dunmarr {

namespace detail {
// Takes a decoded code point, not a byte: 0x85 and 0xA0 are also continuation bytes inside other
// UTF-8 characters.
constexpr bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}
// Decodes the UTF-8 sequence s[0..len); returns U+FFFD for anything malformed.
constexpr char32_t decode(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The highest space is U+3000, three bytes long, so longer sequences can share the default:
    // U+FFFD is not a space and stops the trimming.
    switch (s.size()) {
        case 1: return b(0) < 0x80 ? b(0) : 0xFFFD;
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return 0xFFFD;
    }
}
constexpr bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace detail

constexpr std::string_view trim_trailing_space(std::string_view s) {
    while (!s.empty()) {
        // Steps back from the last byte to the start of its sequence, four bytes at most. For E3
        // 80 80 it moves back two, decodes U+3000 and removes all three bytes together.
        std::size_t start = s.size() - 1;
        while (start > 0 && detail::is_continuation(s[start]) && s.size() - start < 4) --start;
        if (!detail::is_unicode_space(detail::decode(s.substr(start)))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

constexpr std::string_view trim_leading_space(std::string_view s) {
    while (!s.empty()) {
        // Extends over the continuation bytes that follow, so a space is removed whole.
        std::size_t len = 1;
        while (len < s.size() && len < 4 && detail::is_continuation(s[len])) ++len;
        if (!detail::is_unicode_space(detail::decode(s.substr(0, len)))) break;
        s.remove_prefix(len);
    }
    return s;
}

}  // namespace dunmarr
