// Letter case of ASCII text, independent of the C locale; other bytes
// (UTF-8 sequences included) stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace dunmarr {

constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace dunmarr
