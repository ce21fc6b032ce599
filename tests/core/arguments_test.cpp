/*
 * Checks how parse_arguments turns a command line into switches and values. A table run through
 * one parameterized test covers --updated and --installed-from, edge cases included, while
 * separate tests cover the uninstall switches and the successor switch. The latter also check the
 * answers that the parsed result derives from combinations of switches.
 */
#include "core/arguments.h"

#include <gtest/gtest.h>

#include <filesystem>

using dunmarr::parse_arguments;
using dunmarr::successor_argument;
using dunmarr::platform::OsString;

struct ArgumentCase {
    const char* name;
    std::vector<OsString> args;  // program name first
    bool successor;
    // The value expected after --installed-from; nullopt when the switch should count as absent.
    std::optional<OsString> installed_from;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentRules : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentRules, Apply) {
    const auto& c = GetParam();
    auto parsed = parse_arguments(c.args);
    EXPECT_EQ(parsed.successor, c.successor);
    EXPECT_EQ(parsed.installed_from, c.installed_from);
}

// Position matters in these rows. --installed-from takes whatever argument follows it, so in
// "installed_from_then_updated" the text "--updated" becomes the value and still sets successor.
// As the first argument --installed-from is ignored, whereas --updated counts even there. The
// lambda at the end makes each row's name part of its test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentRules,
    ::testing::Values(
        ArgumentCase{"none", {"launcher"}, false, std::nullopt},
        ArgumentCase{"empty_list", {}, false, std::nullopt},
        ArgumentCase{"updated", {"launcher", "x", "--updated"}, true, std::nullopt},
        ArgumentCase{"updated_is_case_sensitive", {"launcher", "--Updated", "--updated=1"}, false,
                     std::nullopt},
        ArgumentCase{"updated_as_program_name", {"--updated"}, true, std::nullopt},
        ArgumentCase{"installed_from", {"launcher", "--installed-from", "/old/dunmarr"}, false,
                     "/old/dunmarr"},
        ArgumentCase{"installed_from_last_is_ignored", {"launcher", "--installed-from"}, false,
                     std::nullopt},
        ArgumentCase{"installed_from_twice_first_counts",
                     {"launcher", "--installed-from", "/a", "--installed-from", "/b"}, false, "/a"},
        ArgumentCase{"installed_from_then_updated",
                     {"launcher", "--installed-from", "--updated"}, true, "--updated"},
        ArgumentCase{"program_name_is_not_a_switch", {"--installed-from", "/x"}, false,
                     std::nullopt},
        ArgumentCase{"not_unicode", {"launcher", "--installed-from", "/old/\xff\xfe", "--updated"},
                     true, "/old/\xff\xfe"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Arguments, UninstallSwitches) {
    // Goes through path to get the system's native string type, which is wide on Windows, so the
    // same literals work on each platform.
    const auto os = [](const char* text) { return std::filesystem::path(text).native(); };
    auto parsed = parse_arguments(std::vector<OsString>{os("launcher"), os("--uninstall"), os("--quiet")});
    EXPECT_TRUE(parsed.uninstall);
    EXPECT_TRUE(parsed.quiet);
    EXPECT_FALSE(parsed.finish_uninstall);

    // Two switches that each take a value, one after the other: each has to get its own, and
    // --finish-uninstall must not set uninstall as well.
    parsed = parse_arguments(std::vector<OsString>{os("launcher"), os("--finish-uninstall"),
                                                   os("/g/launcher"), os("--delete-folder"), os("/g")});
    EXPECT_FALSE(parsed.uninstall);
    EXPECT_EQ(parsed.finish_uninstall, os("/g/launcher"));
    EXPECT_EQ(parsed.delete_folder, os("/g"));

    // The program's own name is no switch; a switch without its value counts as absent.
    parsed = parse_arguments(std::vector<OsString>{os("--uninstall"), os("--finish-uninstall")});
    EXPECT_FALSE(parsed.uninstall);
    EXPECT_FALSE(parsed.finish_uninstall);
}

// The switch a launcher starts its successor with is the one the successor
// reads; an uninstall is a handed-over one only when started so.
TEST(Arguments, Successor) {
    const auto os = [](const char* text) { return std::filesystem::path(text).native(); };
    // A round trip: what successor_argument() gives is fed straight back to the parser.
    const auto parsed =
        parse_arguments(std::vector<OsString>{os("launcher"), successor_argument()});
    EXPECT_TRUE(parsed.successor);
    // The round trip alone would still pass if the spelling changed on both sides; comparing with
    // the literal pins it.
    EXPECT_EQ(successor_argument(), os("--updated")) << "as launchers of every version start it";
    EXPECT_TRUE(parsed.waits_for_game_folder());
    EXPECT_TRUE(parsed.self_update_done());
    EXPECT_FALSE(parsed.uninstall_handed_over());

    // Handed over takes both switches together: the parse above had only the successor's, the one
    // below has only --uninstall, and both expect false.
    EXPECT_TRUE(parse_arguments(
                    std::vector<OsString>{os("launcher"), os("--uninstall"), successor_argument()})
                    .uninstall_handed_over());
    const auto by_player =
        parse_arguments(std::vector<OsString>{os("launcher"), os("--uninstall")});
    EXPECT_FALSE(by_player.uninstall_handed_over());
    EXPECT_FALSE(by_player.waits_for_game_folder());
    EXPECT_FALSE(by_player.self_update_done());
}
