// Replacing a small file whole, so that a reader sees either the old bytes or
// the new ones, even after a power cut.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/update_error.h"

namespace dunmarr {

// Writes the bytes to "<name>.tmp" in `folder` (created or truncated, never
// through a link), waits until they are on the disk, renames that over `name`
// and waits until the rename is too. Errors are UpdateError::Io naming the
// ".tmp" file (opening the folder or the file, writing; the partial file is
// removed), `name` (renaming; the complete ".tmp" file stays, and the next
// call overwrites it) or the folder (syncing it).
UpdateResult<Ok> replace_file(const std::filesystem::path& folder,
                              const std::filesystem::path& name, std::string_view bytes);

}  // namespace dunmarr
