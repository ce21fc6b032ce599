// The readers of the version an executable carries (publish-launcher's) on
// arbitrary bytes: the PE version resource reader follows offsets from the
// file, so every one of them must stay inside it; what either accepts is a
// version the launcher reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/self_update/version.h"
#include "tools/executable_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto pe = dunmarr::tools::pe_product_version(bytes); pe.ok()) {
        const auto pieces = dunmarr::parse_version(pe->text);
        if (!pieces || pieces->size() != 4) std::abort();
    }
    if (const auto embedded = dunmarr::tools::embedded_launcher_version(bytes); embedded.ok())
        if (!dunmarr::parse_version(embedded->text)) std::abort();
    return 0;
}
