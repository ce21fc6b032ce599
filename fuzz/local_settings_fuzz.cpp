// The game folder's settings reader on arbitrary bytes; what it accepts is
// written back and must read as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings/local_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto settings = dunmarr::parse_local_settings(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!settings) return 0;
    const auto again = dunmarr::parse_local_settings(dunmarr::local_settings_json(*settings));
    if (!again || !(*again == *settings)) std::abort();
    return 0;
}
