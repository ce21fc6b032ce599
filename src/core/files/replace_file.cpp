/*
 * Writes the bytes to a temporary file beside the target, then renames it over the target, so a
 * failed write leaves the old file untouched.
 */
#include "core/files/replace_file.h"

#include "core/base/constants.h"
#include "platform/folder.h"
#include "platform/output_file.h"

namespace dunmarr {

namespace fs = std::filesystem;

UpdateResult<Ok> replace_file(const fs::path& folder, const fs::path& name,
                              std::string_view bytes) {
    fs::path temp = name;
    temp += kTempSuffix;
    std::error_code ec;
    const platform::Folder dir(folder, ec);
    if (ec) return UpdateError(UpdateError::Io{folder / temp, ec});
    {
        platform::OutputFile out(dir, temp, platform::OutputFile::Mode::Truncate, ec);
        if (!ec) out.write(bytes.data(), bytes.size(), ec);
        // Synced before the rename, so that `name` does not come to stand for data not yet on the
        // disk.
        if (!ec) out.sync(ec);
        // Closing reports to its own code, so its success cannot hide an earlier write error.
        std::error_code closed;
        out.close(closed);
        if (!ec) ec = closed;
    }
    if (ec) {
        std::error_code ignored;
        dir.remove_file(temp, ignored);
        return UpdateError(UpdateError::Io{folder / temp, ec});
    }
    dir.rename(temp, name, ec);
    if (ec) return UpdateError(UpdateError::Io{folder / name, ec});
    // A failure here comes after the rename: `name` already has the new bytes.
    dir.sync(ec);
    if (ec) return UpdateError(UpdateError::Io{folder, ec});
    return Ok{};
}

}  // namespace dunmarr
