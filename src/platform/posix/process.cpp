// Starting and polling processes with posix_spawn: no shell, no fork of the
// (multi-threaded) launcher itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/game_command.h"
#include "platform/process.h"
#include "platform/work_queue.h"

extern char** environ;

namespace dunmarr::platform {

namespace {

constexpr const char* kNullDevice = "/dev/null";
constexpr std::string_view kOpener = "xdg-open";

// Collects the ends of released processes, so that none stays a zombie while
// the launcher runs: one thread looks every half second while any is left.
// The thread is the reaper's own; the program's exit stops and joins it.
class Reaper {
  public:
    static Reaper& instance() {
        static Reaper reaper;
        return reaper;
    }

    void add(pid_t pid) {
        std::lock_guard lock(mutex_);
        pids_.push_back(pid);
        // Without a thread the ended child stays a zombie until the launcher ends.
        if (!running_) running_ = queue_.post([this](std::stop_token stop) { reap(stop); });
    }

  private:
    void reap(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::erase_if(pids_, [](pid_t pid) {
                pid_t got;
                while ((got = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
                }
                return got != 0;  // ended, or not ours to wait for
            });
            if (pids_.empty() || stop.stop_requested()) {
                running_ = false;
                return;
            }
            wake_.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<pid_t> pids_;  // guarded by mutex_, like running_
    bool running_ = false;
    WorkQueue queue_{1};  // last: its thread uses the members above
};

// Owns the attributes and file actions of one posix_spawn call.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int spawn(pid_t& pid, const std::filesystem::path& program, const std::vector<OsString>& args,
          const std::filesystem::path& working_dir, int errors) {
    SpawnSetup s;
    // The child starts with no blocked signals and default dispositions, whatever
    // the launcher's threads had, and with nothing of the launcher open but the
    // null device on its standard streams (or the error output's pipe on 2).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setsigmask(&s.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, 0, kNullDevice, O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, 1, kNullDevice, O_WRONLY, 0);
    if (rc == 0)
        rc = errors >= 0
                 ? posix_spawn_file_actions_adddup2(&s.actions, errors, 2)
                 : posix_spawn_file_actions_addopen(&s.actions, 2, kNullDevice, O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    // An empty folder path means the current folder, as in path joining.
    if (rc == 0 && !working_dir.empty())
        rc = posix_spawn_file_actions_addchdir_np(&s.actions, working_dir.c_str());
    if (rc != 0) return rc;

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ);
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::error_code start_detached(const std::filesystem::path& program,
                               const std::vector<OsString>& args) {
    std::error_code ec;
    if (auto process = Process::start(program, args, {}, ec)) std::move(*process).detach();
    return ec;
}

std::error_code open_with_opener(const OsString& target) {
    auto opener = find_program(kOpener);
    if (!opener) return no_opener_error();
    return start_detached(*opener, {target});
}

}  // namespace

ErrorOutput::ErrorOutput(ErrorOutput&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      write_(std::exchange(other.write_, -1)),
      keep_(other.keep_),
      kept_(std::move(other.kept_)) {}

ErrorOutput& ErrorOutput::operator=(ErrorOutput&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        write_ = std::exchange(other.write_, -1);
        keep_ = other.keep_;
        kept_ = std::move(other.kept_);
    }
    return *this;
}

ErrorOutput::~ErrorOutput() {
    close();
}

std::optional<ErrorOutput> ErrorOutput::create(std::size_t keep, std::error_code& ec) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ec.assign(errno, std::system_category());
        return std::nullopt;
    }
    // Only the launcher's end reads without waiting: the program's writes
    // wait for room as they would on a slow terminal rather than fail.
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        ec.assign(errno, std::system_category());
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
    }
    ec.clear();
    return ErrorOutput(ends[0], ends[1], keep);
}

void ErrorOutput::collect() {
    if (handle_ < 0) return;
    // At most 1 MiB a call, so that a program writing as fast as this reads
    // cannot hold the caller (the window's thread) here.
    char buffer[16384];
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more for now, every writer gone, or an error
        const auto got = static_cast<std::size_t>(n);
        if (got >= keep_) {
            kept_.assign(buffer + got - keep_, keep_);
        } else {
            if (kept_.size() + got > keep_) kept_.erase(0, kept_.size() + got - keep_);
            kept_.append(buffer, got);
        }
    }
}

std::string ErrorOutput::tail(std::size_t limit) {
    collect();
    return kept_.size() > limit ? kept_.substr(kept_.size() - limit) : kept_;
}

void ErrorOutput::close() {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
    if (write_ >= 0) ::close(static_cast<int>(std::exchange(write_, -1)));
}

std::optional<Process> Process::start(const std::filesystem::path& program,
                                      const std::vector<OsString>& args,
                                      const std::filesystem::path& working_dir, std::error_code& ec,
                                      ErrorOutput* errors) {
    pid_t pid = -1;
    const int errors_fd = errors ? static_cast<int>(errors->write_) : -1;
    const int rc = spawn(pid, program, args, working_dir, errors_fd);
    // The program holds the write end now: ours would keep the pipe open for nothing.
    if (errors && errors->write_ >= 0) ::close(static_cast<int>(std::exchange(errors->write_, -1)));
    if (rc != 0) {
        ec.assign(rc, std::system_category());
        return std::nullopt;
    }
    ec.clear();
    return Process(pid);
}

Process::Process(Process&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
    handle_ = std::exchange(other.handle_, -1);
    return *this;
}

// A process id needs no release; a child that ends after this is collected
// when the launcher itself ends.
Process::~Process() = default;

std::optional<std::uint32_t> Process::try_wait(std::error_code& ec) {
    ec.clear();
    if (handle_ < 0) {
        ec = std::make_error_code(std::errc::no_child_process);
        return std::nullopt;
    }
    int status = 0;
    pid_t got;
    do got = ::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        ec.assign(errno, std::system_category());
        return std::nullopt;
    }
    if (got == 0) return std::nullopt;
    handle_ = -1;
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    // Ended by a signal: the shell's convention, 128 plus the signal number.
    return static_cast<std::uint32_t>(128 + WTERMSIG(status));
}

void Process::detach() && {
    const auto pid = static_cast<pid_t>(std::exchange(handle_, -1));
    if (pid < 0) return;
    Reaper::instance().add(pid);
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    std::string_view search = "/usr/local/bin:/usr/bin:/bin";
    if (const char* path = std::getenv("PATH")) search = path;
    for (std::size_t start = 0;;) {
        const std::size_t colon = search.find(':', start);
        std::string_view dir = search.substr(start, colon - start);
        if (dir.empty()) dir = ".";  // an empty entry is the current folder
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (is_executable_file(candidate)) {
            std::error_code ec;
            auto absolute = std::filesystem::absolute(candidate, ec);
            return ec ? candidate : absolute;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        start = colon + 1;
    }
}

std::optional<GameCommand> game_command(const std::filesystem::path& exe_path) {
    auto wine = find_program("wine");
    if (!wine) return std::nullopt;
    // The game runs in its own folder, so its file name is enough for Wine.
    return GameCommand{*wine, {exe_path.filename().native()}};
}

std::optional<GameCommand> wine_prefix_setup() {
    std::filesystem::path prefix;
    if (const char* named = std::getenv("WINEPREFIX"); named && *named)
        prefix = named;
    else if (const char* home = std::getenv("HOME"); home && *home)
        prefix = std::filesystem::path(home) / ".wine";
    else
        return std::nullopt;
    // Wine writes its registry files last when it sets a prefix up.
    struct stat st {};
    if (::stat((prefix / "system.reg").c_str(), &st) == 0) return std::nullopt;
    auto wine = find_program("wine");
    if (!wine) return std::nullopt;
    return GameCommand{*wine, {"wineboot", "--init"}};
}

std::error_code open_url(const std::string& url) {
    return open_with_opener(url);
}

std::error_code open_folder(const std::filesystem::path& folder) {
    return open_with_opener(folder.native());
}

std::error_code open_log_file(const std::filesystem::path& file) {
    const auto refused = std::make_error_code(std::errc::invalid_argument);
    if (file.extension() != ".log") return refused;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
        return ec ? ec : refused;
    return open_with_opener(file.native());
}

std::string_view file_manager_name() {
    return kOpener;
}

}  // namespace dunmarr::platform
