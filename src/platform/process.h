// Starting other programs, and finding them through the program search.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace dunmarr::platform {

// What a started program writes to its standard error, kept for the launcher
// to read: a pipe, of which the launcher keeps only the last `keep` bytes as
// collect() reads them, so that nothing of it is ever on disk. The program
// waits on a full pipe (64 KiB on Linux) until collect() reads. Once the
// object is gone (or close()d) the program's writes fail (EPIPE) and go
// nowhere; every Wine process ignores SIGPIPE for its own pipes, so Wine
// lives on. POSIX only: on Windows create gives nullopt (the game has no
// standard error worth keeping there).
class ErrorOutput {
  public:
    static std::optional<ErrorOutput> create(std::size_t keep, std::error_code& ec);
    ErrorOutput(ErrorOutput&& other) noexcept;
    ErrorOutput& operator=(ErrorOutput&& other) noexcept;
    ~ErrorOutput();

    // Reads, without waiting, what the program wrote since the last call.
    void collect();

    // The last `limit` bytes written so far (all of them when fewer, at most
    // `keep`), after collecting.
    std::string tail(std::size_t limit);

    // Stops keeping anything: the program's further writes go nowhere.
    void close();

  private:
    friend class Process;
    ErrorOutput(std::intptr_t read, std::intptr_t write, std::size_t keep)
        : handle_(read), write_(write), keep_(keep) {}
    std::intptr_t handle_ = -1;  // the read end
    std::intptr_t write_ = -1;   // the write end, until the program has it
    std::size_t keep_ = 0;
    std::string kept_;
};

// A process the launcher started. Destroying the object releases the handle;
// the process itself is neither killed nor waited for.
class Process {
  public:
    // Starts `program` (a path, not searched for) with `args`, in `working_dir`,
    // with standard input, output and error on the null device and the
    // launcher's environment. No command interpreter is involved. Windows: a
    // program that requires administrator rights is started through the
    // shell's "runas" verb instead (the system asks the user first; declining
    // is ERROR_CANCELLED), with the system's standard streams. With `errors`,
    // standard error goes there instead of the null device (the launcher's
    // own copy of the pipe's write end is closed).
    static std::optional<Process> start(const std::filesystem::path& program,
                                        const std::vector<OsString>& args,
                                        const std::filesystem::path& working_dir,
                                        std::error_code& ec, ErrorOutput* errors = nullptr);

#ifdef _WIN32
    // Starts `program` through the shell's "runas" verb, which asks the user
    // for administrator rights first (start does this for a program that
    // requires them).
    static std::optional<Process> start_as_administrator(const std::filesystem::path& program,
                                                         const std::vector<OsString>& args,
                                                         const std::filesystem::path& working_dir,
                                                         std::error_code& ec);

    // Starts a copy of `program` made in the system's temporary folder (and
    // started there), for work that must outlive the program's own file. The
    // copy holds the only handle to itself, opened for deletion on close, so
    // the system deletes it as it ends; where the system refuses to start a
    // file opened so, a plain copy is started and stays in the temporary
    // folder, which the system's clean-up empties.
    static std::optional<Process> start_temporary_copy(const std::filesystem::path& program,
                                                       const std::vector<OsString>& args,
                                                       std::error_code& ec);
#endif

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    // Asks without waiting whether the process has ended: its exit code once it
    // has, nullopt while it runs or when the question fails (ec set).
    std::optional<std::uint32_t> try_wait(std::error_code& ec);

    // Releases the process so that it runs on its own; its end is collected in
    // the background.
    void detach() &&;

  private:
    explicit Process(std::intptr_t handle) : handle_(handle) {}
#ifdef _WIN32
    // start, the child also inheriting `extra` (an inheritable HANDLE; none when 0).
    static std::optional<Process> start_inheriting(const std::filesystem::path& program,
                                                   const std::vector<OsString>& args,
                                                   const std::filesystem::path& working_dir,
                                                   std::intptr_t extra, std::error_code& ec);
#endif
    std::intptr_t handle_ = -1;
};

// The full path of a program found through the system's program search (PATH);
// nullopt when there is none.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace dunmarr::platform
