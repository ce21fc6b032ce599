/*
 * Splits the texts into lines and gathers these into headings and body paragraphs. Two lambdas
 * share the paragraph being built: one takes each line, the other closes the paragraph at an empty
 * line, a heading or the end.
 */
#include "core/text/license_paragraphs.h"

#include "core/text/unicode_space.h"

namespace dunmarr {

std::vector<LicenseParagraph> build_license_paragraphs(
    std::initializer_list<std::string_view> texts) {
    std::vector<LicenseParagraph> out;
    std::string current;
    auto end_paragraph = [&] {
        // A moved-from string has an unspecified value, hence the clear that follows. Repeated
        // empty lines add no empty paragraphs.
        if (!current.empty()) out.push_back({std::move(current), false});
        current.clear();
    };
    auto take_line = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_trailing_space(line);
        // Does not end the paragraph: lines around a fence stay joined.
        if (line.starts_with("```")) return;
        if (line.starts_with('#')) {
            end_paragraph();
            line.remove_prefix(line.find_first_not_of('#') == std::string_view::npos
                                   ? line.size()
                                   : line.find_first_not_of('#'));
            out.push_back({std::string(trim_leading_space(line)), true});
        } else if (!line.empty()) {
            if (!current.empty()) current += '\n';
            current += line;
        } else {
            end_paragraph();
        }
    };
    for (std::string_view text : texts) {
        // A text's last line runs straight into the next text's first line.
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos;
             start = nl + 1)
            take_line(text.substr(start, nl - start));
        // Skips the empty rest after a final line feed, which would otherwise end the paragraph.
        if (start < text.size()) take_line(text.substr(start));
    }
    end_paragraph();
    return out;
}

}  // namespace dunmarr
