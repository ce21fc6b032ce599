#include "core/text/unicode_lower.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>

namespace dunmarr {

namespace {
struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
}  // namespace

std::string unicode_lower(std::string_view utf8) {
    // ASCII text lower-cases letter by letter.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no language-specific rules such as the Turkish dotless i.
    thread_local const std::unique_ptr<UCaseMap, CaseMapCloser> map(
        ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (!map || utf8.size() > INT32_MAX / 2) return std::string(utf8);

    std::string out(utf8.size(), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                 utf8.data(), static_cast<int32_t>(utf8.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));  // the exact length it needs
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(utf8);
}

}  // namespace dunmarr
