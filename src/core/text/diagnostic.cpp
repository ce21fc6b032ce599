/*
 * Builds one-line messages for standard error and passes the same bytes to an optional log. The
 * message is escaped before the closing line feed is added, so a line feed inside it cannot split
 * the line; the prefix goes in unescaped. The log function is one shared value without a lock,
 * which is why it has to be set before other threads write.
 */
#include "core/text/diagnostic.h"

#include <cstdio>

namespace dunmarr {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// Built on first use, so it is ready even for a call during static initialisation.
std::function<void(std::string_view)>& diagnostic_log() {
    static std::function<void(std::string_view)> log;
    return log;
}
}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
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
            out += text[i];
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
