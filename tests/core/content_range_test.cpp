// The one reader of Content-Range: the first position for a continued
// download, and the whole range for block repair.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/http/content_range.h"

using namespace dunmarr;

TEST(ContentRange, FirstPosition) {
    // Each pair holds a header value and the first position to be read from it, or nullopt where
    // the value is refused whole. One plus sign, leading zeros, a missing dash and a trailing tab
    // are tolerated, while a second space, a capital B or a control byte after the dash is not.
    // 18446744073709551615 is the largest std::uint64_t; a longer number must be refused, not
    // wrapped.
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"bytes 1000-299999/300000", 1000},
        {"bytes 1000-", 1000},
        {"bytes 1000", 1000},
        {"bytes +1000-299999/300000", 1000},
        {"bytes 01000-", 1000},
        {"bytes 1000-\t", 1000},
        {"bytes 0-299999/300000", 0},
        {"bytes 18446744073709551615-", 18446744073709551615u},
        {"bytes ++1000-", std::nullopt},
        {"bytes  1000-", std::nullopt},
        {"bytes 1000 -", std::nullopt},
        {"Bytes 1000-", std::nullopt},
        {"bytes=1000-", std::nullopt},
        {"bytes -", std::nullopt},
        {"bytes ", std::nullopt},
        {"bytes */300000", std::nullopt},
        {"bytes 1000-\x01", std::nullopt},
        {"bytes 1000-\xc3\xbc", std::nullopt},
        {"bytes 99999999999999999999999-", std::nullopt},
    };
    for (const auto& [value, first] : cases) {
        const auto range = parse_content_range(value);
        EXPECT_EQ(range ? std::optional(range->first) : std::nullopt, first) << value;
    }
}

TEST(ContentRange, LastPositionOnlyOfAWholeRange) {
    // A last position counts when first <= last < complete length, or when the length is given as
    // *. With 32767/32768 the last byte of the file is named and accepted; 32767/32767 would need
    // one byte more than the file has.
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"bytes 8192-32767/65536", 32767},
        {"bytes 8192-32767/*", 32767},
        {"bytes 8192-8192/8193", 8192},
        {"bytes 8192-32767/32768", 32767},
        {"bytes 8192-032767/65536", 32767},
        {"bytes 8192-32767/32767", std::nullopt},  // the last byte past the complete length
        {"bytes 8192-8191/65536", std::nullopt},   // before the first
        {"bytes 8192-32767/", std::nullopt},
        {"bytes 8192-32767/abc", std::nullopt},
        {"bytes 8192-32767/65536 ", std::nullopt},
        {"bytes 8192-32767", std::nullopt},
        {"bytes 8192-/65536", std::nullopt},
        {"bytes 8192--32767/65536", std::nullopt},
        {"bytes 8192-32767/99999999999999999999999", std::nullopt},
    };
    for (const auto& [value, last] : cases) {
        const auto range = parse_content_range(value);
        // A bad tail costs the last position, not the range: a continued download still gets its
        // 8192.
        ASSERT_TRUE(range) << value;
        EXPECT_EQ(range->first, 8192u) << value;
        EXPECT_EQ(range->last, last) << value;
    }
}
