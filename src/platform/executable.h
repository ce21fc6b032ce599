// The running program's own executable: where it is, and replacing it with a
// new version while it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <system_error>

namespace dunmarr::platform {

// Full path of the running executable; nullopt when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// Makes the running program's own executable path hold the new file while the
// program keeps running; the running image stays as it is.
// POSIX: the new file takes the executable's permission bits (rwx for user,
// group and others, nothing else) and is renamed over the executable's path,
// so the path holds either the old or the new file at any time. When the two
// lie on different file systems, the new file is first copied next to the
// executable (as "<name>.new", synced) and that copy is renamed; new_file then
// stays where it was.
// Windows: new_file is copied next to the executable ("<name>.new") and
// flushed, the running image is renamed aside in its own folder under a unique
// name ("<name>.<unique>.old"), and the copy is renamed to the executable's
// path; the aside image is left for remove_replaced_executables. A rename that
// another program blocks for a moment is tried again for up to 30 seconds
// (`stop` ends the waiting). On failure the old launcher is at its path again;
// only when neither renaming nor copying it back works is the error the one of
// that last copy, and the old image is then at "<name>.<unique>.old".
std::error_code replace_executable(const std::filesystem::path& executable,
                                   const std::filesystem::path& new_file,
                                   std::stop_token stop = {});

// Deletes what replace_executable set aside for this executable in earlier
// runs ("<name>.*.old" next to it on Windows). Failures are ignored: a copy
// still in use is deleted at a later start. POSIX sets nothing aside; nothing
// is done there.
void remove_replaced_executables(const std::filesystem::path& executable);

}  // namespace dunmarr::platform
