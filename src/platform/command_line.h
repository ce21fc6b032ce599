// The program's arguments as the system passed them.
#pragma once

#include <vector>

#include "platform/text.h"

namespace dunmarr::platform {

// The argument list, program name first, exactly as given (need not be valid
// Unicode). On POSIX it is argv; on Windows the raw command line is split instead.
std::vector<OsString> raw_arguments(int argc, char** argv);

}  // namespace dunmarr::platform
