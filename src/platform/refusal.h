// The errors of file operations that the launcher refuses itself, before the
// system is asked: a link where it follows none, a pipe or device where it
// wants a regular file, and an entry it may not remove standing where a file
// or a folder is to go.
#pragma once

#include <system_error>
#include <type_traits>

namespace dunmarr::platform {

// Why a file operation was refused without the system being asked to do it:
// the errors below are std::error_code values of refusal_category().
enum class Refusal {
    Link = 1,    // the entry is a symbolic link (or another reparse point), which is not followed
    NotRegular,  // the entry is not a regular file (a folder, pipe, device, socket)
    FolderInTheWay,  // a folder (not the launcher's to remove) stands where a file is to go
    FileInTheWay,    // a file (not the launcher's to remove) stands where a folder is to go
};
const std::error_category& refusal_category();
std::error_code make_error_code(Refusal refusal);

}  // namespace dunmarr::platform

template <>
struct std::is_error_code_enum<dunmarr::platform::Refusal> : std::true_type {};
