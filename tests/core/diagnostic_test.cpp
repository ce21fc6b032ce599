#include "core/text/diagnostic.h"

#include <gtest/gtest.h>

using namespace dunmarr;
using namespace std::string_literals;

TEST(Diagnostic, LinesAreWholeWithControlsMadeVisible) {
    const struct {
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
        // Bytes that are not UTF-8 are made visible one by one, the line
        // staying valid UTF-8: a stray byte, a cut sequence, an overlong
        // form, a surrogate, beyond U+10FFFF.
        {"a \xff byte", "x: a \\xff byte\n"},
        {"cut \xe2\x82", "x: cut \\xe2\\x82\n"},
        {"overlong \xc0\xaf/", "x: overlong \\xc0\\xaf/\n"},
        {"surrogate \xed\xa0\x80.", "x: surrogate \\xed\\xa0\\x80.\n"},
        {"beyond \xf4\x90\x80\x80 and \xf0\x9f\x8e\xae kept",
         "x: beyond \\xf4\\x90\\x80\\x80 and \xf0\x9f\x8e\xae kept\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(diagnostic_line("x: ", c.message), c.line);
}
