// A stand-in `wine` first on PATH. It records its arguments in the folder it
// runs in ("wine-args": the count, then one argument a line) and runs the
// "game" as a shell script, so every test writes the Wow.exe it needs.
#pragma once

#include <cstdlib>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

class StandInWine {
  public:
    StandInWine() : path_("PATH", bin_.path().string() + ":" + current_path()) {
        bin_.write("wine",
                   "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > wine-args\nexec /bin/sh \"$1\"\n",
                   true);
    }

  private:
    static std::string current_path() {
        const char* path = std::getenv("PATH");
        return path ? path : "/usr/bin:/bin";
    }
    TempDir bin_;
    ScopedEnv path_;
};

// PATH without any `wine` (and without anything else).
class NoWine {
  public:
    NoWine() : path_("PATH", empty_.path().string()) {}

  private:
    TempDir empty_;
    ScopedEnv path_;
};
