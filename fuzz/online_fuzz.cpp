// The online-count answer reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/feeds/online.h"

// Reads the input as an online-count answer and converts an accepted count for the window; neither
// result is compared with anything.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto count =
        dunmarr::parse_online_count(std::string_view(reinterpret_cast<const char*>(data), size));
    if (count) (void)dunmarr::online_count_for_window(*count);
    return 0;
}
