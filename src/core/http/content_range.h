// The Content-Range header of a 206 answer, read strictly: the one reader of
// it for downloads that continue a file and for block repair's ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dunmarr {

struct ContentRange {
    std::uint64_t first = 0;
    // The last position, when the value goes on as "-LAST/COMPLETE" with
    // LAST at least FIRST and COMPLETE a number above LAST or "*"; anything
    // else after FIRST leaves it empty (a continued download reads FIRST alone).
    std::optional<std::uint64_t> last;
};

// Reads "bytes FIRST-LAST/COMPLETE": only visible ASCII and tabs, "bytes "
// first, then up to the first "-" (or the end) an unsigned decimal number
// with at most one leading "+"; LAST and COMPLETE are numbers of the same
// form. nullopt when the value names no first position.
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace dunmarr
