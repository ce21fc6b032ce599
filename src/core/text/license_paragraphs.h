// Turns the compiled-in licence texts into the paragraphs the window lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dunmarr {

struct LicenseParagraph {
    std::string text;  // lines of one paragraph joined with "\n"
    bool heading = false;
    bool operator==(const LicenseParagraph&) const = default;
};

// Reads the texts as one sequence of lines: "#" lines are headings, fence lines
// ("```") are dropped, empty lines end a paragraph.
std::vector<LicenseParagraph> build_license_paragraphs(std::initializer_list<std::string_view> texts);

}  // namespace dunmarr
