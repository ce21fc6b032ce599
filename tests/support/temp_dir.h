// A fresh folder under the system's temporary folder, removed at the end of the
// test. Unique per object (several in one test, tests in parallel processes)
// and usable from GoogleTest and Qt Test alike.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file; empty when it does not exist.
inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    if (in) out << in.rdbuf();
    return out.str();
}

// Why a test that takes write permission away from a folder cannot run here;
// nullopt when it can.
inline std::optional<std::string> folder_permissions_do_not_apply() {
#ifdef _WIN32
    return "Windows ignores the read-only attribute of folders";
#else
    if (::geteuid() == 0) return "permission bits do not stop root";
    return std::nullopt;
#endif
}

class TempDir {
  public:
    TempDir() {
        const auto base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            const auto candidate = base / ("dunmarr-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
            if (attempt == 100) throw std::system_error(ec ? ec : std::make_error_code(std::errc::file_exists));
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

    // Writes a file below the folder; `executable` makes it runnable by everyone.
    std::filesystem::path write(const std::filesystem::path& rel, std::string_view bytes,
                                bool executable = false) const {
        write_bytes(path_ / rel, bytes);
        if (executable) std::filesystem::permissions(path_ / rel, std::filesystem::perms::all);
        return path_ / rel;
    }

  private:
    std::filesystem::path path_;
};
