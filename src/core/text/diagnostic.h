// Standard-error lines: one prefix naming the action, the error's text, a
// line feed, written whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dunmarr {

// The text with every control character made visible, so that names from the
// update service cannot steer a terminal: C0 controls and DEL as "\x1b", C1
// controls (U+0080–U+009F) as "\u009b", and each byte that is not part of
// valid UTF-8 as "\xff", so that the line is valid UTF-8 whatever the text.
// Everything else, NUL included in its escaped form, is kept; nothing is cut.
std::string escape_controls(std::string_view text);

// prefix, escape_controls(message) and a line feed.
std::string diagnostic_line(std::string_view prefix, std::string_view message);

// Writes diagnostic_line to standard error in one write and flushes it, and
// hands it to the log set by set_diagnostic_log.
void write_diagnostic(std::string_view prefix, std::string_view message);

// Where write_diagnostic also puts each line (the launcher's log file); an
// empty function: nowhere. Set at start-up, before other threads write.
void set_diagnostic_log(std::function<void(std::string_view line)> log);

}  // namespace dunmarr
