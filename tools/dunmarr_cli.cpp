// dunmarr-cli: operator and test tools around the update service.
// Each command is one entry of kCommands.
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/constants.h"
#include "platform/command_line.h"
#include "tools/publish.h"
#include "tools/publish_launcher.h"
#include "tools/sign.h"
#include "tools/sync.h"

namespace {

struct Command {
    // print_usage prints this beside the summary, and main compares it whole with the first
    // argument, so it must be unique in kCommands: the first match wins.
    std::string_view name;
    std::string_view summary;
    int (*run)(
        std::span<const std::string> args);  // arguments after the name; returns the exit status
};

// The usage text lists the entries in this order, and main looks commands up here, so a new entry
// is both listed and run without further changes.
constexpr Command kCommands[] = {
    {"publish", "write the game manifest of a game folder", dunmarr::tools::publish_command},
    {"publish-launcher", "add a launcher executable to launcher.json",
     dunmarr::tools::publish_launcher_command},
    {"sign", "renew the signature and expiry of a published manifest or launcher.json",
     dunmarr::tools::sign_command},
    {"sync", "bring a game folder up to date with a manifest", dunmarr::tools::sync_command},
    {"seed", "bring a game folder up to date, then share its files with other players",
     dunmarr::tools::seed_command},
};

// The stream is the caller's choice: standard output when help was asked for, standard error when
// the call was wrong.
void print_usage(std::ostream& out) {
    out << "usage: dunmarr-cli COMMAND [ARGUMENTS]\ncommands:\n";
    for (const Command& command : kCommands)
        out << "  " << command.name << "  " << command.summary << "\n";
    out << "Run dunmarr-cli COMMAND --help for a command's arguments;\n"
           "dunmarr-cli --version prints the launcher version it was built with.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments as UTF-8 on every system (Windows gives them as UTF-16).
    std::vector<std::string> args;
    const auto raw = dunmarr::platform::raw_arguments(argc, argv);
    // Starts at 1 because the first raw argument is the program's own name.
    for (std::size_t i = 1; i < raw.size(); ++i) {
        // Going through a path turns the system's own text into UTF-8, which the commands expect:
        // publish_command turns its arguments back into paths the same way.
        const std::u8string text = std::filesystem::path(raw[i]).u8string();
        args.emplace_back(text.begin(), text.end());
    }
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
    // The command gets a view into args without its own name; args lives until main returns, and
    // the command's result becomes the exit status unchanged.
    for (const Command& command : kCommands)
        if (args[0] == command.name) return command.run(std::span(args).subspan(1));
    std::cerr << "dunmarr-cli: unknown command " << args[0] << "\n";
    print_usage(std::cerr);
    // Status 2 marks a wrong call, as it does above for no arguments.
    return 2;
}
