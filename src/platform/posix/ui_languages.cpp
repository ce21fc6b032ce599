#include <string_view>

#include "platform/environment.h"
#include "platform/preferred_languages.h"

namespace dunmarr::platform {

std::vector<std::string> preferred_ui_languages() {
    std::vector<std::string> languages;
    // LANGUAGE is a colon-separated list; empty entries say nothing.
    if (auto list = env_unicode("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto item = rest.substr(0, colon);
            if (!item.empty()) languages.emplace_back(item);
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    // Then the locale that decides messages: the first of these that is set and not empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env_unicode(name); value && !value->empty()) {
            languages.push_back(*value);
            break;
        }
    }
    return languages;
}

}  // namespace dunmarr::platform
