/*
 * Writes the text of a desktop entry, escaping the values passed in. Exec needs two layers:
 * desktop_exec_value quotes the path as a command argument, then passes the result through
 * desktop_string_value. The order matters, because a reader undoes the string escapes first and
 * the quoting second.
 */
#include "core/install/desktop_entry.h"

namespace dunmarr {

std::string desktop_string_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string desktop_exec_value(std::string_view program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A single % would start a field code in an Exec line.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The backslashes added above are doubled here: a$b is quoted as "a\$b" and ends up as
    // "a\\$b".
    return desktop_string_value(quoted);
}

std::string desktop_entry(std::string_view name, std::string_view program,
                          std::string_view working_dir, std::string_view icon) {
    std::string out = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    out += "Name=" + desktop_string_value(name) + "\n";
    out += "Exec=" + desktop_exec_value(program) + "\n";
    out += "Path=" + desktop_string_value(working_dir) + "\n";
    if (!icon.empty()) out += "Icon=" + desktop_string_value(icon) + "\n";
    out += "Terminal=false\nCategories=Game;\n";
    return out;
}

}  // namespace dunmarr
