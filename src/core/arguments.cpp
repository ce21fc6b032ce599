/*
 * Turns the raw argument list into LaunchArguments with a separate search for each switch, so
 * their order does not matter and an unknown argument is passed over.
 */
#include "core/arguments.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace dunmarr {

namespace {
// Compares a native argument with an ASCII switch.
bool equals(const platform::OsString& arg, std::string_view ascii) {
    // The lengths count too: "--quietly" does not equal "--quiet".
    return std::equal(arg.begin(), arg.end(), ascii.begin(), ascii.end(),
                      [](auto a, char b) { return a == static_cast<unsigned char>(b); });
}
}  // namespace

platform::OsString successor_argument() {
    return std::filesystem::path(kSuccessorSwitch).native();
}

LaunchArguments parse_arguments(std::span<const platform::OsString> args) {
    LaunchArguments result;
    result.successor =
        std::ranges::any_of(args, [](const auto& a) { return equals(a, kSuccessorSwitch); });
    // An empty list has no program name to skip, and subspan(1) of it would be undefined.
    const auto rest = args.empty() ? args : args.subspan(1);
    const auto has = [rest](std::string_view name) {
        return std::ranges::any_of(rest, [name](const auto& a) { return equals(a, name); });
    };
    const auto value = [rest](std::string_view name) -> std::optional<platform::OsString> {
        auto it = std::ranges::find_if(rest, [name](const auto& a) { return equals(a, name); });
        if (it == rest.end() || std::next(it) == rest.end()) return std::nullopt;
        // Taken as it stands, even when it is itself a switch: "--installed-from --quiet" gives
        // "--quiet" as the path and still sets quiet.
        return *std::next(it);
    };
    result.installed_from = value("--installed-from");
    result.uninstall = has("--uninstall");
    result.quiet = has("--quiet");
    result.finish_uninstall = value("--finish-uninstall");
    result.delete_folder = value("--delete-folder");
    result.help = has("--help") || has("-h");
    result.version = has("--version");
    return result;
}

}  // namespace dunmarr
