// Starting helper programs: the browser and file-manager hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/desktop.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace std::chrono_literals;

namespace {

// A stand-in `xdg-open` first on PATH that writes how many arguments it got and
// the first one to the file named by DUNMARR_TEST_OUT.
class StandInOpener {
  public:
    StandInOpener()
        : out_("DUNMARR_TEST_OUT", (bin_ / "received").string()),
          path_("PATH", bin_.path().string() + ":/usr/bin:/bin") {
        // The script writes a ".tmp" file and renames it, so the file that received() waits for
        // appears with its whole content at once.
        bin_.write("xdg-open",
                   "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$DUNMARR_TEST_OUT.tmp\"\n"
                   "mv \"$DUNMARR_TEST_OUT.tmp\" \"$DUNMARR_TEST_OUT\"\n",
                   true);
    }
    // What the opener received: "count\nfirst argument"; empty when it never ran.
    std::string received() const {
        // The opener is a process of its own and may write after the call under test has returned;
        // the wait ends after 200 rounds of 10 ms, about 2 seconds.
        for (int i = 0; i < 200 && !fs::exists(bin_ / "received"); ++i)
            std::this_thread::sleep_for(10ms);
        return read_bytes(bin_ / "received");
    }
    const TempDir& bin() const { return bin_; }

  private:
    // Must stay the first member: members are initialised in this order, and both variables below
    // take their values from this folder.
    TempDir bin_;
    ScopedEnv out_;
    ScopedEnv path_;
};

}  // namespace

TEST(OpenUrl, AddressReachesTheOpenerAsOneUnchangedArgument) {
    TempDir work;
    const auto saved = fs::current_path();
    // If a shell parsed an address, its touch commands would create files in the current folder,
    // so the test works in an empty one and lists it at the end.
    fs::current_path(work.path());
    for (std::string url : {"https://discord.gg/dunmarr",
                            "https://example.org/a b?x=1&y=2;touch pwned1 | touch pwned2",
                            "$(touch pwned3) `touch pwned4` \"quoted\" 'single' > out"}) {
        StandInOpener opener;
        EXPECT_FALSE(platform::open_url(url));
        EXPECT_EQ(opener.received(), "1\n" + url);
    }
    fs::current_path(saved);
    for (const auto& entry : fs::directory_iterator(work.path()))
        ADD_FAILURE() << "created " << entry.path();
}

// Without xdg-open each says so, naming the opener rather than the target
// (which is there).
TEST(OpenUrl, MissingOpenerIsAnErrorOfItsOwn) {
    TempDir empty;
    const auto log = empty.write("launcher.log", "a line\n");
    ScopedEnv path("PATH", empty.path().string());
    for (const auto ec : {platform::open_url("https://example.org"), platform::open_folder("."),
                          platform::open_log_file(log)}) {
        EXPECT_EQ(ec, platform::no_opener_error());
        EXPECT_NE(ec, std::errc::no_such_file_or_directory);
        EXPECT_EQ(ec.message(), "xdg-open is not installed");
    }
}

TEST(OpenFolder, FolderIsPassedAsGiven) {
    StandInOpener opener;
    EXPECT_FALSE(platform::open_folder("."));
    EXPECT_EQ(opener.received(), "1\n.");
    EXPECT_EQ(platform::file_manager_name(), "xdg-open");
}

TEST(FindProgram, SearchesThePathInOrder) {
    TempDir first, second;
    second.write("tool", "#!/bin/sh\n", true);
    first.write("tool", "not executable");
    // The first folder's "tool" lacks the executable bit and must be passed over, as must the
    // empty entry that "::" makes.
    ScopedEnv path("PATH", first.path().string() + "::" + second.path().string());
    EXPECT_EQ(platform::find_program("tool"), second / "tool");
    EXPECT_EQ(platform::find_program("no-such-tool"), std::nullopt);
}
