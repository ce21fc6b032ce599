// Writing a file, either by its path or as an entry of an open folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/folder.h"

namespace dunmarr::platform {

// A file opened for writing: created when missing and either truncated or
// positioned at its end (Truncate, Append), or an existing file opened to be
// read and changed in place at offsets (Update; missing is an error).
// Closing (or destroying) it keeps what was written.
// Only a regular file is opened: a pipe, device or folder of that name is
// refused with Refusal::NotRegular, without waiting on it and before anything
// is truncated.
class OutputFile {
  public:
    enum class Mode { Truncate, Append, Update };

    // The file at path; links on the way are followed.
    OutputFile(const std::filesystem::path& path, Mode mode, std::error_code& ec);
    // The entry `name` (one path component) of an open folder. A symbolic link
    // of that name is refused with Refusal::Link and never followed.
    OutputFile(const Folder& folder, const std::filesystem::path& name, Mode mode,
               std::error_code& ec);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all size bytes; on failure ec is set and part of them may be written.
    void write(const void* data, std::size_t size, std::error_code& ec);
    // Update mode: writes all size bytes at offset (growing the file when it
    // ends before), reads up to size bytes at offset (fewer only at the end of
    // the file; 0 there or on error), gives the file this size, and tells it.
    void write_at(std::uint64_t offset, const void* data, std::size_t size, std::error_code& ec);
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& ec);
    void resize(std::uint64_t size, std::error_code& ec);
    std::uint64_t size(std::error_code& ec) const;
    // Waits until the data written so far is on the storage device (fdatasync;
    // FlushFileBuffers on Windows), so that it survives a power cut.
    void sync(std::error_code& ec);
    // Asks the system to begin writing the data out, without waiting
    // (sync_file_range on Linux; nothing elsewhere), so that a later sync of
    // the file system finds less left to write. Promises nothing.
    void start_writeback();
    // Gives the file these permission bits (fchmod on POSIX; Windows has no
    // such bits and does nothing).
    void set_permissions(std::filesystem::perms perms, std::error_code& ec);
    // Closes the file, reporting a failure the system only shows at closing.
    void close(std::error_code& ec);

  private:
    std::intptr_t handle_ = -1;
};

}  // namespace dunmarr::platform
