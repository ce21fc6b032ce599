// Reading a file that other programs may change meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace dunmarr::platform {

// A file opened for reading that other programs may read, write and delete
// meanwhile. Only a regular file is opened: anything else (a pipe, a device,
// a folder) is refused with Refusal::NotRegular without waiting on it.
class SharedReadFile {
  public:
    SharedReadFile(const std::filesystem::path& path, std::error_code& ec);
    ~SharedReadFile();
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;

    // Reads up to size bytes; returns 0 at the end of the file or on error (ec set).
    std::size_t read(void* buffer, std::size_t size, std::error_code& ec);
    // The same at an offset, for a reader that does not read in order; where
    // read() goes on from afterwards is unspecified.
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size,
                        std::error_code& ec);

  private:
    std::intptr_t handle_ = -1;
};

// Reads `size` bytes, or up to the end of the file, into `out`, which it
// resizes to what was read; false (ec set) on a read error.
inline bool read_up_to(SharedReadFile& file, std::size_t size, std::string& out,
                       std::error_code& ec) {
    out.resize(size);
    std::size_t at = 0;
    while (at < size) {
        const std::size_t got = file.read(out.data() + at, size - at, ec);
        if (ec) return false;
        if (got == 0) break;
        at += got;
    }
    out.resize(at);
    return true;
}

}  // namespace dunmarr::platform
