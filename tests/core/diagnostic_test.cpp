/*
 * Checks that diagnostic_line puts a prefix and a message on one newline-terminated line, writing
 * control characters as escapes and leaving backslashes and printable text alone.
 */
#include "core/text/diagnostic.h"

#include <gtest/gtest.h>

using namespace dunmarr;
using namespace std::string_literals;

TEST(Diagnostic, LinesAreWholeWithControlsMadeVisible) {
    const struct {
        // Held as std::string because the second message contains a NUL; its s suffix keeps the
        // bytes after it.
        std::string message;
        std::string line;
    } cases[] = {
        {"plain text, é and ñ", "x: plain text, é and ñ\n"},
        {"path a\0b contains a forbidden character"s,
         "x: path a\\x00b contains a forbidden character\n"},
        {"\x1b[31mred\x1b[0m", "x: \\x1b[31mred\\x1b[0m\n"},
        {"line\nbreak\rback\ttab\x7f", "x: line\\x0abreak\\x0dback\\x09tab\\x7f\n"},
        {"C1 \xc2\x9b"
         "2J and \xc2\xa0 kept",
         "x: C1 \\u009b2J and \xc2\xa0 kept\n"},
        {"C:\\Games\\DunMarr", "x: C:\\Games\\DunMarr\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(diagnostic_line("x: ", c.message), c.line);
}
