#include "core/arguments.h"

#include <algorithm>

namespace dunmarr {

namespace {
// Compares a native argument with an ASCII switch.
bool equals(const platform::OsString& arg, std::string_view ascii) {
    return std::equal(arg.begin(), arg.end(), ascii.begin(), ascii.end(),
                      [](auto a, char b) { return a == static_cast<unsigned char>(b); });
}
}  // namespace

LaunchArguments parse_arguments(std::span<const platform::OsString> args) {
    LaunchArguments result;
    result.updated = std::ranges::any_of(args, [](const auto& a) { return equals(a, "--updated"); });
    const auto rest = args.empty() ? args : args.subspan(1);
    auto it = std::ranges::find_if(rest, [](const auto& a) { return equals(a, "--installed-from"); });
    if (it != rest.end() && std::next(it) != rest.end()) result.installed_from = *std::next(it);
    return result;
}

}  // namespace dunmarr
