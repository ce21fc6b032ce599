// Helpers shared by the POSIX file sources: opening regular files only,
// without blocking on anything else, and metadata from stat.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <system_error>

#include "platform/file_info.h"

namespace dunmarr::platform::posix {

// openat(dir, name, flags | O_NONBLOCK | O_CLOEXEC), then a type check: a
// descriptor only for a regular file (where O_NONBLOCK has no effect, so it
// stays set). Anything else is closed and refused with Refusal::NotRegular;
// with no_follow a link is refused with Refusal::Link. O_TRUNC in flags is
// applied only after the check, and only to a file that is not empty.
// Returns -1 with ec set on failure.
int open_regular(int dir, const char* name, int flags, bool no_follow, std::error_code& ec);

// Nanoseconds since 1970 as an unsigned count: 0 before 1970, the largest
// value past what 64 bits hold (the year 2554).
std::uint64_t nanoseconds_since_1970(const timespec& t);

// What a stat result tells as FileInfo.
FileInfo info_of(const struct stat& st);

// errno as an error code; ELOOP from a walk that follows no link is Refusal::Link.
std::error_code errno_code(int error, bool no_follow);

}  // namespace dunmarr::platform::posix
