// Handing a web address or a folder to the user's desktop: the browser, the
// file manager.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace dunmarr::platform {

// Hands a web address to the system's default handler (the browser) as one
// argument, never through a command interpreter. Not waited for.
std::error_code open_url(const std::string& url);

// Shows a folder in the system's file manager. Not waited for.
std::error_code open_folder(const std::filesystem::path& folder);

// Shows a log file (a regular file whose name ends in ".log") in the system's
// viewer for it (a text editor). Not waited for.
std::error_code open_log_file(const std::filesystem::path& file);

// The program open_folder starts, for its error line ("xdg-open", "explorer").
std::string_view file_manager_name();

// What the three above return when the system has no program to hand their
// target to (no xdg-open on the PATH; Windows always has its shell). Its
// message names the missing program ("xdg-open is not installed"), not the
// target.
std::error_code no_opener_error();

}  // namespace dunmarr::platform
