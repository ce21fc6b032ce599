/*
 * Builds one-line messages for standard error and passes the same line to an optional log. Text is
 * escaped sequence by sequence, the prefix and line feed are added, and only the finished line is
 * written. The prefix goes out as given; only the message is escaped.
 */
#include "core/text/diagnostic.h"

#include <cstdio>

#include "platform/text.h"

namespace dunmarr {

namespace {
constexpr char kHex[] = "0123456789abcdef";

std::function<void(std::string_view)>& diagnostic_log() {
    // Created on first use, so it is ready however early a caller comes; setter and writer share
    // this one object.
    static std::function<void(std::string_view)> log;
    return log;
}

// The length of the UTF-8 sequence that starts at text[i], or 0 when no valid
// one does.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0x80 to 0xbf only continue a sequence, 0xc0 and 0xc1 could only start overlong forms, and
    // leads from 0xf5 lie beyond U+10FFFF.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xc2 ? 0
                               : lead < 0xe0 ? 2
                               : lead < 0xf0 ? 3
                               : lead < 0xf5 ? 4
                                             : 0;
    if (length == 0 || text.size() - i < length) return 0;
    return platform::is_valid_utf8(text.substr(i, length)) ? length : 0;
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequence_length(text, i);
        // Only one byte is consumed here, so a broken sequence is escaped byte by byte and reading
        // resumes at the very next byte.
        if (byte < 0x20 || byte == 0x7f || length == 0) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            const auto code = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 0xf];
        } else {
            out.append(text.substr(i, length));
            i += length - 1;
        }
    }
    return out;
}

std::string diagnostic_line(std::string_view prefix, std::string_view message) {
    std::string line(prefix);
    line += escape_controls(message);
    line += '\n';
    return line;
}

void write_diagnostic(std::string_view prefix, std::string_view message) {
    const std::string line = diagnostic_line(prefix, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (const auto& log = diagnostic_log()) log(line);
}

void set_diagnostic_log(std::function<void(std::string_view)> log) {
    diagnostic_log() = std::move(log);
}

}  // namespace dunmarr
