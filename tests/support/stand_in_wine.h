// A stand-in `wine` first on PATH. It records its arguments in the folder it
// runs in ("wine-args": the count, then one argument a line) and runs the
// "game" as a shell script, so every test writes the Wow.exe it needs.
// WINEPREFIX names a prefix of its own, set up already; new_prefix makes it
// one never set up, which "wine wineboot …" sets up by running the script
// given (with WINEPREFIX set, in the folder it is started in).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

class StandInWine {
  public:
    StandInWine()
        : path_("PATH", bin_.path().string() + ":" + current_path()),
          prefix_env_("WINEPREFIX", prefix().string()) {
        bin_.write("wine",
                   "#!/bin/sh\n"
                   "if [ \"$1\" = wineboot ]; then exec /bin/sh '" +
                       (bin_ / "wineboot").string() +
                       "' \"$@\"; fi\n"
                       "printf '%s\\n' \"$#\" \"$@\" > wine-args\nexec /bin/sh \"$1\"\n",
                   true);
        home_.write("prefix/system.reg", "WINE REGISTRY Version 2\n");
    }

    // The prefix WINEPREFIX names.
    std::filesystem::path prefix() const { return home_ / "prefix"; }

    // Makes the prefix one that was never set up; `wineboot` is what
    // "wine wineboot …" runs.
    void new_prefix(const std::string& wineboot) {
        std::filesystem::remove_all(prefix());
        bin_.write("wineboot", wineboot);
    }

  private:
    static std::string current_path() {
        const char* path = std::getenv("PATH");
        return path ? path : "/usr/bin:/bin";
    }
    TempDir bin_;
    TempDir home_;
    ScopedEnv path_;
    ScopedEnv prefix_env_;
};

// PATH without any `wine` (and without anything else).
class NoWine {
  public:
    NoWine() : path_("PATH", empty_.path().string()) {}

  private:
    TempDir empty_;
    ScopedEnv path_;
};
