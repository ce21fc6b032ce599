#include "core/arguments.h"

#include <gtest/gtest.h>

using dunmarr::parse_arguments;
using dunmarr::platform::OsString;

struct ArgumentCase {
    const char* name;
    std::vector<OsString> args;  // program name first
    bool updated;
    std::optional<OsString> installed_from;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentRules : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentRules, Apply) {
    const auto& c = GetParam();
    auto parsed = parse_arguments(c.args);
    EXPECT_EQ(parsed.updated, c.updated);
    EXPECT_EQ(parsed.installed_from, c.installed_from);
}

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
