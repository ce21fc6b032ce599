// The interface language, chosen once at start from the user's preferences.
#pragma once

#include <string>
#include <vector>

namespace dunmarr::app {

// The catalogue language for a list of preferred languages: "fr", "pl", or ""
// for the source texts (English). Only the first preference counts; it matches
// a catalogue language exactly, or else by the part before the first "-", "_"
// or "@" (fr-BE and fr_FR.UTF-8 give "fr").
std::string choose_language(const std::vector<std::string>& preferred);

// Makes the window's texts use the catalogue of `language` ("" keeps the source
// texts). Call before the window is created. Returns false when the catalogue
// is missing, in which case the source texts stay.
bool use_language(const std::string& language);

}  // namespace dunmarr::app
