// Lower-casing from the built-in Unicode tables: the same answers on every system.
#include <gtest/gtest.h>

#include "core/text/unicode_lower.h"

using dunmarr::unicode_lower;

// Every row is compared byte for byte, so a result may differ in length from its input: U+0130
// takes two bytes and becomes i plus U+0307, three bytes. Sigma depends on its neighbours. It
// takes the final form when a cased letter stands before it and none follows, looking past
// case-ignorable characters. The full stop in the ".txt" row is such a character, so the t behind
// it counts and the sigma stays σ.
TEST(UnicodeLower, FullLanguageNeutralMapping) {
    const struct {
        const char* name;
        std::string text;
        std::string lower;
    } cases[] = {
        {"ASCII", "Data/Common.MPQ", "data/common.mpq"},
        {"Latin-1 and beyond", "ÀÉÎÕÜ ÇÑ Ÿ Ł Ő", "àéîõü çñ ÿ ł ő"},
        {"capital I with dot: two code points", "\u0130stanbul", "i\u0307stanbul"},
        {"dotless i and plain I stay language-neutral", "I\u0131", "i\u0131"},
        {"capital sharp s", "\u1E9E", "\u00DF"},
        {"title-case digraph", "\u01C5", "\u01C6"},
        {"Cherokee", "\u13A0\u13F5", "\uAB70\u13FD"},
        {"Georgian Mtavruli", "\u1C90", "\u10D0"},
        {"four-byte Deseret", "\U00010400", "\U00010428"},
        {"Kelvin and Ohm signs", "\u212A\u2126", "k\u03C9"},
        {"sigma inside a word", "\u039F\u03A3\u039F", "\u03BF\u03C3\u03BF"},
        {"sigma at the end of a word", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"sigma before a case-ignorable and a space", "\u0391\u03A3' x", "\u03B1\u03C2' x"},
        {"sigma before a full stop and a letter", "\u0391\u03A3.txt", "\u03B1\u03C3.txt"},
        {"sigma alone", "\u03A3", "\u03C3"},
        {"sigma after a digit", "1\u03A3", "1\u03C3"},
        {"no case at all", "日本語 123 ☃", "日本語 123 ☃"},
        {"bytes that are not UTF-8 stay",
         "A\xFF"
         "B\xC3",
         "a\xFF"
         "b\xC3"},
        {"surrogate encoded in UTF-8 stays", "\xED\xA0\x80Z", "\xED\xA0\x80z"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.name;
}
