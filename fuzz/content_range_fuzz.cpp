// The Content-Range test: the header value is read, and what it names must be
// there in its text. An accepted value starts with "bytes " and its first
// position; a last position is at least the first and is followed by "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/http/content_range.h"

namespace {

// The text of a number as the reader takes it: one "+" and leading zeros off.
std::string_view digits(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const auto range = dunmarr::parse_content_range(value);
    if (!range) return 0;
    if (!value.starts_with("bytes ")) std::abort();
    const std::size_t dash = value.find('-');
    if (digits(value.substr(6, dash - 6)) != std::to_string(range->first)) std::abort();
    if (!range->last) return 0;
    if (*range->last < range->first || dash == std::string_view::npos) std::abort();
    const std::size_t slash = value.find('/', dash);
    if (slash == std::string_view::npos) std::abort();
    if (digits(value.substr(dash + 1, slash - dash - 1)) != std::to_string(*range->last))
        std::abort();
    return 0;
}
