// dunmarr-cli: operator and test tools around the update service.
// Each command is one entry of kCommands.
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "publish.h"
#include "publish_launcher.h"
#include "sync.h"

namespace {

struct Command {
    std::string_view name;
    std::string_view summary;
    int (*run)(
        std::span<const std::string> args);  // arguments after the name; returns the exit status
};

constexpr Command kCommands[] = {
    {"publish", "write the game manifest of a game folder", dunmarr::tools::publish_command},
    {"publish-launcher", "add a launcher executable to launcher.json",
     dunmarr::tools::publish_launcher_command},
    {"sync", "bring a game folder up to date with a manifest", dunmarr::tools::sync_command},
};

void print_usage(std::ostream& out) {
    out << "usage: dunmarr-cli COMMAND [ARGUMENTS]\ncommands:\n";
    for (const Command& command : kCommands)
        out << "  " << command.name << "  " << command.summary << "\n";
    out << "Run dunmarr-cli COMMAND --help for a command's arguments;\n"
           "dunmarr-cli --version prints the launcher version it was built with.\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        print_usage(std::cerr);
        return 2;
    }
    if (args[0] == "--version") {
        std::cout << dunmarr::kLauncherVersion << "\n";
        return 0;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        print_usage(std::cout);
        return 0;
    }
    for (const Command& command : kCommands)
        if (args[0] == command.name) return command.run(std::span(args).subspan(1));
    std::cerr << "dunmarr-cli: unknown command " << args[0] << "\n";
    print_usage(std::cerr);
    return 2;
}
