/*
 * Lower-cases UTF-8 through a generated table, with a shortcut for pure ASCII. Other text is first
 * decoded whole into code points, because the capital sigma's form depends on the letters on both
 * sides of it; a second pass maps and encodes each one. Bytes that are not well-formed UTF-8
 * travel as a marker, with their values in a parallel list, and come out unchanged.
 */
#include "core/text/unicode_lower.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dunmarr {

namespace {

// Found by binary search, so kLowerMappings has to be sorted by from.
struct LowerMapping {
    char32_t from;
    char32_t to[2];  // unused places hold 0
};

// Both ends are included. The search needs the ranges sorted and not overlapping.
struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "core/text/unicode_lower_table.inc"  // generated from the Unicode data

// Stops the build when the table holds longer mappings than the struct has room for.
static_assert(kLowerWidth <= std::size(LowerMapping{}.to));

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;
// Lies above U+10FFFF, so no decoded code point can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;  // a byte that starts no valid sequence

bool in(const CodeRange* begin, const CodeRange* end, char32_t c) {
    // Finds the first range that starts after c; only the one before it can contain c.
    const auto* it =
        std::upper_bound(begin, end, c, [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != begin && c <= (it - 1)->last;
}

template <std::size_t N>
bool in(const CodeRange (&ranges)[N], char32_t c) {
    return in(ranges, ranges + N, c);
}

// One code point of UTF-8 at s[i], with its length; kInvalid and length 1 for
// a byte that starts no well-formed sequence.
struct Decoded {
    char32_t c;
    std::size_t length;
};

Decoded decode(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1};
    std::size_t length;
    char32_t c;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2, c = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        length = 3, c = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        length = 4, c = b0 & 0x07, min = 0x10000;
    else
        return {kInvalid, 1};
    // A sequence cut short by the end of the text. As with the other failures, only one byte is
    // consumed, so the bytes after it are decoded afresh.
    if (i + length > s.size()) return {kInvalid, 1};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {kInvalid, 1};
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // min refuses overlong forms: E0 80 AF would give 0x2F, below 0x800. Surrogates and values
    // past U+10FFFF are refused too.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kInvalid, 1};
    return {c, length};
}

// Picks the shortest form by value and does not check c, so callers must pass a real code point,
// never kInvalid.
void encode(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether the nearest code point in one direction that is not case-ignorable
// is a cased letter (the context rule of the final sigma).
bool cased_letter_next(const std::vector<char32_t>& text, std::size_t from, int step) {
    // The index is signed so that stepping back from 0 gives -1 and ends the loop.
    for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(from) + step;
         k >= 0 && k < static_cast<std::ptrdiff_t>(text.size()); k += step) {
        const char32_t c = text[static_cast<std::size_t>(k)];
        // An invalid byte is not skipped: it ends the search with false.
        if (c != kInvalid && in(kCaseIgnorable, c)) continue;
        return c != kInvalid && in(kCased, c);
    }
    return false;
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
    // ASCII text lower-cases letter by letter.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::vector<char32_t> text;
    std::vector<unsigned char> raw;  // the byte of each kInvalid, in order
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decode(utf8, i);
        // Pushed in text order; the second pass reads the list in the same order, one byte for
        // each marker.
        if (d.c == kInvalid) raw.push_back(static_cast<unsigned char>(utf8[i]));
        text.push_back(d.c);
        i += d.length;
    }

    std::string out;
    out.reserve(utf8.size());
    std::size_t next_raw = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == kInvalid) {
            out += static_cast<char>(raw[next_raw++]);  // kept as it is
            continue;
        }
        if (c == kCapitalSigma) {
            // Final form needs a cased letter before and none after: the sigma ending "ΟΔΟΣ"
            // becomes "ς", while one standing alone becomes "σ".
            const bool final_form =
                cased_letter_next(text, i, -1) && !cased_letter_next(text, i, +1);
            encode(out, final_form ? kFinalSigma : kSmallSigma);
            continue;
        }
        const auto* it =
            std::lower_bound(std::begin(kLowerMappings), std::end(kLowerMappings), c,
                             [](const LowerMapping& m, char32_t v) { return m.from < v; });
        // lower_bound gives the first entry not below c, which may belong to another code point; c
        // then has no mapping and is kept.
        if (it == std::end(kLowerMappings) || it->from != c) {
            encode(out, c);
            continue;
        }
        for (const char32_t to : it->to)
            if (to != 0) encode(out, to);
    }
    return out;
}

}  // namespace dunmarr
