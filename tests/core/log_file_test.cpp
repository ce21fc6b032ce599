// The launcher's log: time-stamped lines, one predecessor kept, never a reason to fail.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/files/log_file.h"
#include "core/text/diagnostic.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

namespace {

// Splits the whole log at line feeds. A final line counts with or without its line feed, and an
// empty file gives no lines.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(read_bytes(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// One message ends in a line feed and the other does not. Both must take exactly one line, so
// append supplies the missing ending without doubling an existing one.
TEST(LogFile, LinesAreTimeStampedAndTheFolderIsMade) {
    TempDir dir;
    LogFile log(dir / "state" / "dunmarr" / "launcher.log");
    log.append("update failed: network error\n");
    log.append("launcher self-update: no line feed");
    const auto lines = lines_of(dir / "state" / "dunmarr" / "launcher.log");
    ASSERT_EQ(lines.size(), 2u);
    // match_continuous ties the match to the start of the line; a stamp further along would not
    // count.
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )");
    EXPECT_TRUE(std::regex_search(lines[0], stamp, std::regex_constants::match_continuous)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" update failed: network error"));
    EXPECT_TRUE(lines[1].ends_with(" launcher self-update: no line feed"));
}

// The file that would pass the limit becomes "<name>.1", replacing the older one.
TEST(LogFile, KeepsOneOlderFileAndStaysNearTheLimit) {
    TempDir dir;
    const fs::path file = dir / "launcher.log";
    LogFile log(file, 200);
    // The 83 bytes are 21 for the stamp and its space, 1 digit, 60 letters and a line feed. Two
    // lines make 166 bytes and a third would make 249, over the limit of 200, so the ten lines
    // fall into pairs: 8 and 9 stay current, 6 and 7 are the older file.
    const std::string filler(60, 'x');  // 83 bytes a line with the stamp
    for (int i = 0; i < 10; ++i) log.append(std::to_string(i) + filler);
    EXPECT_LE(fs::file_size(file), 200u);
    EXPECT_LE(fs::file_size(dir / "launcher.log.1"), 200u);
    const auto current = lines_of(file), older = lines_of(dir / "launcher.log.1");
    ASSERT_EQ(current.size(), 2u);
    ASSERT_EQ(older.size(), 2u);
    EXPECT_NE(current[1].find(" 9x"), std::string::npos);
    EXPECT_NE(older[0].find(" 6x"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "launcher.log.1.1"));
}

TEST(LogFile, WhatCannotBeWrittenIsDroppedQuietly) {
    TempDir dir;
    dir.write("blocked", "a file where the folder should be");
    // The parent of this log is a regular file, so its folder cannot be made. append must neither
    // throw nor alter that file.
    LogFile in_a_file(dir / "blocked" / "launcher.log");
    in_a_file.append("lost");
    EXPECT_EQ(read_bytes(dir / "blocked"), "a file where the folder should be");
#ifndef _WIN32
    // A link in the log's place is not written through.
    dir.write("elsewhere.txt", "kept");
    fs::create_symlink(dir / "elsewhere.txt", dir / "launcher.log");
    LogFile through_link(dir / "launcher.log");
    through_link.append("lost");
    EXPECT_EQ(read_bytes(dir / "elsewhere.txt"), "kept");
#endif
}

TEST(LogFile, DiagnosticsReachTheLogWhileOneIsSet) {
    TempDir dir;
    LogFile log(dir / "launcher.log");
    // The callback refers to the local log, so it has to be cleared before log goes out of scope.
    set_diagnostic_log([&log](std::string_view line) { log.append(line); });
    testing::internal::CaptureStderr();
    // The escape byte must arrive as the four visible characters \x1b, so that a message cannot
    // steer a terminal showing the log.
    write_diagnostic("update failed: ", "disk\x1b[2J full");
    set_diagnostic_log({});
    write_diagnostic("not logged: ", "x");
    // Ends the capture and discards its text; only the log matters here.
    testing::internal::GetCapturedStderr();
    const auto lines = lines_of(dir / "launcher.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" update failed: disk\\x1b[2J full")) << lines[0];
}
