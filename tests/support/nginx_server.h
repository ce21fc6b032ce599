// nginx on a free loopback port serving one folder, for tests that need a
// real server's range handling. It runs as a child process in the foreground,
// with the configuration scripts/nginx-conf.sh writes for the project's
// scripts too, and its logs and temporary folders in a folder of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

#ifndef DUNMARR_NGINX_CONF
#error "DUNMARR_NGINX_CONF must name scripts/nginx-conf.sh (see core_tests in tests/CMakeLists.txt)"
#endif

extern char** environ;

namespace dunmarr::test {

class NginxServer {
  public:
    // The nginx program, when installed.
    static std::optional<std::filesystem::path> binary() {
        for (const char* candidate :
             {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
            if (::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
        }
        return std::nullopt;
    }

    // Starts nginx serving `root`; check running() and log() afterwards.
    // server_extra goes into the server block (e.g. "limit_rate 4m;").
    NginxServer(const std::filesystem::path& nginx, const std::filesystem::path& root,
                std::string server_extra = {})
        : server_extra_(std::move(server_extra)), dir_(folder_.path()) {
        // A port can be taken between our probe and nginx's bind: try a few.
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) start(nginx, root);
    }

    ~NginxServer() { stop(); }

    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // A port on 127.0.0.1 that nothing listens on at the moment; 0 when none is found.
    static int free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        ::close(fd);
        return port;
    }

    bool running() const { return pid_ > 0; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string log() const { return read(dir_ / "logs" / "error.log"); }
    // One line per request: "URI STATUS "RANGE" BYTES_SENT".
    std::string access_log() const { return read(dir_ / "logs" / "access.log"); }

  private:
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    // scripts/nginx-conf.sh --foreground writes nginx.conf and makes the
    // folders it names; false when it fails (it says why on standard error).
    bool write_config(const std::filesystem::path& root) const {
        const std::string shell = "bash", script = DUNMARR_NGINX_CONF, mode = "--foreground",
                          dir = dir_.string(), www = root.string(), port = std::to_string(port_);
        std::vector<char*> argv = {
            const_cast<char*>(shell.c_str()),         const_cast<char*>(script.c_str()),
            const_cast<char*>(mode.c_str()),          const_cast<char*>(dir.c_str()),
            const_cast<char*>(www.c_str()),           const_cast<char*>(port.c_str()),
            const_cast<char*>(server_extra_.c_str()), nullptr};
        pid_t pid = -1;
        if (::posix_spawnp(&pid, shell.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        int status = 0;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void start(const std::filesystem::path& nginx, const std::filesystem::path& root) {
        port_ = free_port();
        if (port_ == 0 || !write_config(root)) return;
        const std::string program = nginx.string(), prefix = dir_.string() + "/",
                          conf = (dir_ / "nginx.conf").string(),
                          log = (dir_ / "logs" / "error.log").string();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-p"),
                                   const_cast<char*>(prefix.c_str()),  const_cast<char*>("-c"),
                                   const_cast<char*>(conf.c_str()),    const_cast<char*>("-e"),
                                   const_cast<char*>(log.c_str()),     nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return;
        for (int i = 0; i < 250; ++i) {  // up to 5 s
            if (accepts()) {
                pid_ = pid;
                return;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return;  // it gave up (port taken?)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string server_extra_;
    TempDir folder_;
    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace dunmarr::test
