// The local state reader on arbitrary bytes: whatever it accepts is written
// back and read again to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/files/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto state = dunmarr::parse_state(bytes);
    if (!state) return 0;
    const auto again = dunmarr::parse_state(dunmarr::state_json(*state));
    if (!again || *again != *state) std::abort();
    return 0;
}
