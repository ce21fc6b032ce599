// The news answer reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/feeds/news.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)dunmarr::parse_news(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
