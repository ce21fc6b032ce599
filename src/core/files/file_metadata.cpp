/*
 * Turns one platform query, by path or relative to an open folder, into FileMetadata or an error.
 * Both overloads end in metadata(), so they treat failures and irregular files alike.
 */
#include "core/files/file_metadata.h"

#include "platform/file_info.h"
#include "platform/folder.h"

namespace dunmarr {

namespace fs = std::filesystem;

std::uint64_t file_time_ns(fs::file_time_type time) {
    const auto since_1970 = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count();
    // Without the test, a count of -1 would be cast to 18446744073709551615.
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

namespace {

Result<FileMetadata, std::error_code> metadata(const platform::FileInfo& info, std::error_code ec) {
    if (ec) return ec;
    // A directory, for example, is no error: it gives an empty value, dropping whatever size and
    // time the platform reported.
    return info.regular ? info : FileMetadata{};
}

}  // namespace

Result<FileMetadata, std::error_code> read_file_metadata(const fs::path& path) {
    // One query: an unchanged game folder costs one per file.
    std::error_code ec;
    const platform::FileInfo info = platform::file_info(path, ec);
    return metadata(info, ec);
}

Result<FileMetadata, std::error_code> read_file_metadata(const platform::Folder& folder,
                                                         const std::string& relative) {
    std::error_code ec;
    const platform::FileInfo info = folder.file_info(relative, ec);
    return metadata(info, ec);
}

}  // namespace dunmarr
