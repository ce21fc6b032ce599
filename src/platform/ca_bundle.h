// The file of trusted certificate authorities for https.
#pragma once

#include <filesystem>
#include <optional>

namespace dunmarr::platform {

// Linux, when libcurl is the program's own copy (the single-file launcher,
// DUNMARR_BUNDLED_CURL): the first of the distributions' usual authority
// files that exists, since that libcurl has none built in and each
// distribution keeps the file elsewhere; nullopt when none exists. Otherwise
// nullopt: the system's libcurl knows its own file, and Windows uses its
// certificate store.
std::optional<std::filesystem::path> system_ca_bundle();

}  // namespace dunmarr::platform
