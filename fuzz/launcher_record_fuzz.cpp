// The launcher record reader (launcher.json) on arbitrary bytes: whatever it
// accepts is written back and read again to the same record, and the update
// decision never offers a path outside the game folder's rules.
#include <boost/url/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/manifest/manifest.h"
#include "core/self_update/launcher_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto info = dunmarr::parse_launcher_info(bytes);
    if (!info.ok()) return 0;
    const auto again = dunmarr::parse_launcher_info(dunmarr::launcher_info_json(*info));
    if (!again.ok() || *again != *info) std::abort();
    static const auto record = *boost::urls::parse_uri("http://127.0.0.1/launcher/launcher.json");
    const auto update = dunmarr::check_launcher_update(*info, record, "linux-x64", "0.1.0");
    if (update.ok() && *update && !dunmarr::check_manifest_path((*update)->entry.file.path).ok())
        std::abort();
    return 0;
}
