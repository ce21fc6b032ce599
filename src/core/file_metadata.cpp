/*
 * Reads whether a path is a regular file and, if it is, its size and modification time, querying
 * type, size and time in turn; the first query that fails ends the read with its error.
 */
#include "core/file_metadata.h"

namespace dunmarr {

namespace fs = std::filesystem;

std::uint64_t file_time_ns(fs::file_time_type time) {
    const auto since_1970 = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count();
    // A time before 1970 gives a negative count, which would wrap to a huge value if cast.
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

Result<FileMetadata, std::error_code> read_file_metadata(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) return ec;
    if (!fs::is_regular_file(status)) return FileMetadata{};

    FileMetadata metadata{.regular = true};
    metadata.size = fs::file_size(path, ec);
    if (ec) return ec;
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) return ec;
    metadata.modified = file_time_ns(time);
    return metadata;
}

}  // namespace dunmarr
