// The launcher's command-line switches.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/text.h"

namespace dunmarr {

// This launcher was started by one that is ending and may still hold the game
// folder: after a self-update, to draw in software, to ask about an uninstall,
// or to come back after a cancelled one. Launchers of every version start
// their successor with this switch, so it keeps the name of the first reason.
inline constexpr std::string_view kSuccessorSwitch = "--updated";
// kSuccessorSwitch as an argument of a process to start.
platform::OsString successor_argument();

struct LaunchArguments {
    bool successor = false;                            // kSuccessorSwitch anywhere
    std::optional<platform::OsString> installed_from;  // path after the first "--installed-from"
    bool uninstall = false;                            // "--uninstall"
    bool quiet = false;                                // "--quiet": no window, no question
    // The temporary copy that finishes an uninstall once the launcher has
    // ended: the executable to delete (after "--finish-uninstall") and the
    // game folder to delete with it (after "--delete-folder").
    std::optional<platform::OsString> finish_uninstall;
    std::optional<platform::OsString> delete_folder;
    // "--help" (or "-h") and "--version": print and end, with no window.
    bool help = false;
    bool version = false;

    // What being a successor means. It waits for the launcher that started it
    // to release the game folder;
    bool waits_for_game_folder() const { return successor; }
    // it looks for no newer launcher, being the new one or started by one
    // that looked already;
    bool self_update_done() const { return successor; }
    // and an uninstall is one that the running launcher handed over
    // ("Uninstall…" in its settings): cancelled, the launcher starts again.
    bool uninstall_handed_over() const { return uninstall && successor; }
};

// args is the raw argument list with the program name first. kSuccessorSwitch
// counts anywhere, the program name included; the others only after it. A switch
// that takes a value and comes last is ignored; the first of a repeated one counts.
LaunchArguments parse_arguments(std::span<const platform::OsString> args);

}  // namespace dunmarr
