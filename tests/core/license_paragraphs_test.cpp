/*
 * Checks how license texts are cut into heading and body paragraphs: the texts are read as one run
 * of lines, and each expected list gives text and heading flag in order.
 */
#include "core/text/license_paragraphs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using dunmarr::build_license_paragraphs;
using dunmarr::LicenseParagraph;
using P = LicenseParagraph;

TEST(LicenseParagraphs, HeadingsParagraphsAndFences) {
    const auto got = build_license_paragraphs({
        "## Word\n"
        "first line\r\n"
        "second line   \n"
        "```\n"
        "inside fence\n"
        "```\n"
        "\n\n\n"
        "after gap\n"
        "#\t  Spaced heading\u00a0\n"
        "###\n"
        "tail",
    });
    // Fence lines vanish without ending a paragraph, a heading ends one without a blank line, and
    // a bare "###" still yields a heading with empty text.
    EXPECT_THAT(got, ::testing::ElementsAre(P{"Word", true},
                                            P{"first line\nsecond line\ninside fence", false},
                                            P{"after gap", false}, P{"Spaced heading", true},
                                            P{"", true}, P{"tail", false}));
}

TEST(LicenseParagraphs, SecondTextContinuesTheLastLineSequence) {
    // The notice's last paragraph runs on into the document's first lines.
    EXPECT_THAT(build_license_paragraphs({"notice one\nnotice two", "doc one\n\n# H\n"}),
                ::testing::ElementsAre(P{"notice one\nnotice two\ndoc one", false}, P{"H", true}));
    // The empty line opening the second text separates the two paragraphs.
    EXPECT_THAT(build_license_paragraphs({"notice\n", "\ndoc"}),
                ::testing::ElementsAre(P{"notice", false}, P{"doc", false}));
}

TEST(LicenseParagraphs, EmptyInputsGiveNothing) {
    // A line of spaces counts as blank.
    EXPECT_TRUE(build_license_paragraphs({"", "\n\n  \n"}).empty());
}
