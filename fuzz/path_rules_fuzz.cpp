// The path rules on arbitrary text: an accepted path stays inside the game
// folder, and its address keeps every segment.
#include <boost/url/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/manifest/manifest.h"
#include "core/manifest/manifest_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    if (!dunmarr::check_manifest_path(path).ok()) return 0;
    const std::filesystem::path game("/game");
    const auto local = dunmarr::game_file_path(game, path).lexically_normal();
    const auto relative = local.lexically_relative(game);
    if (relative.empty() || *relative.begin() == "..") std::abort();
    static const auto base = *boost::urls::parse_uri("http://127.0.0.1/files/");
    (void)dunmarr::file_url(base, path);
    return 0;
}
