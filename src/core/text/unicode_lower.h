// Unicode lower-casing of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace dunmarr {

// Full Unicode lower-casing (the language-neutral mapping, including the
// mappings that change the length), for comparing names without regard to case.
std::string unicode_lower(std::string_view utf8);

}  // namespace dunmarr
