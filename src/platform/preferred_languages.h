// The languages the user wants programs to speak.
#pragma once

#include <string>
#include <vector>

namespace dunmarr::platform {

// The user's preferred interface languages, most preferred first, as the system
// names them ("fr-BE", "pl_PL.UTF-8", "de"); empty when the system tells none.
// POSIX: the entries of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG.
// Windows: GetUserPreferredUILanguages.
std::vector<std::string> preferred_ui_languages();

}  // namespace dunmarr::platform
