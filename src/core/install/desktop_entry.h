// Freedesktop desktop entries (".desktop" files) that start the launcher.
#pragma once

#include <string>
#include <string_view>

namespace dunmarr {

// An Exec value that runs `program` without arguments: the path as one quoted
// argument (", `, $ and \ escaped with a backslash inside the quotes), "%"
// doubled, then the whole value escaped as a string value.
std::string desktop_exec_value(std::string_view program);

// A string value: backslash, line feed, tab and carriage return written as
// \\, \n, \t and \r, a leading space as \s.
std::string desktop_string_value(std::string_view text);

// The entry of an application named `name` that runs `program` (UTF-8 path
// text) in `working_dir` with the icon file `icon` (an absolute path; none
// when empty).
std::string desktop_entry(std::string_view name, std::string_view program,
                          std::string_view working_dir, std::string_view icon);

}  // namespace dunmarr
