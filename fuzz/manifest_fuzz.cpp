// The game manifest reader and its validation on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto manifest = dunmarr::parse_manifest(bytes);
    if (manifest.ok()) (void)dunmarr::validate_manifest(std::move(*manifest));
    return 0;
}
