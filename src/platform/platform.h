// Operating-system facilities the launcher needs, one declaration each.
// posix/ and win32/ hold the implementations; CMake picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace dunmarr::platform {

// Native string of the operating system: bytes on POSIX, UTF-16 on Windows.
using OsString = std::filesystem::path::string_type;

// Whether bytes are strict UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// A path as UTF-8 text for messages: the bytes as they are on POSIX; on Windows
// the UTF-16 converted, anything that is not valid Unicode becoming U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The value of an environment variable as the system stores it; nullopt when unset.
std::optional<OsString> env_raw(const char* name);

// The value of an environment variable as Unicode (UTF-8); nullopt when unset
// or when the value is not valid Unicode.
std::optional<std::string> env_unicode(const char* name);

// The argument list, program name first, exactly as given (need not be valid
// Unicode). On POSIX it is argv; on Windows the raw command line is split instead.
std::vector<OsString> raw_arguments(int argc, char** argv);

// Full path of the running executable; nullopt when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// Where a new installation goes by default: "~/Games/DunMarr" on Linux,
// "%SystemDrive%\Games\DunMarr" on Windows (product_name is the last component).
std::filesystem::path default_install_location(const std::string& product_name);

// Whether text names an absolute path by the system's rule ("/" first on Linux).
bool is_absolute_path_text(const std::string& text);

// The user's preferred interface languages, most preferred first, as the system
// names them ("fr-BE", "pl_PL.UTF-8", "de"); empty when the system tells none.
// POSIX: the entries of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG.
// Windows: GetUserPreferredUILanguages.
std::vector<std::string> preferred_ui_languages();

// What one metadata query of a path (following links) tells.
struct FileInfo {
    bool regular = false;        // a regular file (not a folder, device, pipe, …)
    std::uint64_t size = 0;      // bytes
    std::uint64_t modified = 0;  // last-write time, nanoseconds since 1970-01-01 UTC; 0 before
};

// One query of the file system (stat on POSIX). ec is set when the path cannot
// be queried (missing, no access).
FileInfo file_info(const std::filesystem::path& path, std::error_code& ec);

// Why a file operation was refused without the system being asked to do it:
// the errors below are std::error_code values of refusal_category().
enum class Refusal {
    Link = 1,    // the entry is a symbolic link (or another reparse point), which is not followed
    NotRegular,  // the entry is not a regular file (a folder, pipe, device, socket)
};
const std::error_category& refusal_category();
std::error_code make_error_code(Refusal refusal);

// An open folder. Files below it are queried by their relative paths without
// the folder's own path being looked up again for each, and entries inside it
// are created, replaced and removed through it. The game folder is a
// boundary: what is created, written, renamed or removed through a Folder
// never follows a symbolic link (or junction) and never enters anything but a
// folder, so no entry inside it can send a write or a removal elsewhere. Each
// operation names entries relative to this folder and resolves them from its
// open handle, not from a path text, so a folder renamed or replaced by a link
// meanwhile is not followed either. Errors are the system's, or Refusal::Link
// when an entry is a link.
class Folder {
  public:
    // Opens an existing folder; ec is set when it cannot be opened (missing,
    // no access, not a folder). Links in `path` itself are followed (the
    // folder is whatever the user chose).
    Folder(const std::filesystem::path& path, std::error_code& ec);
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The same answer as file_info(folder / relative): `relative` is UTF-8 with
    // "/" between its segments, none of them empty, "." or "..". Follows links
    // (a query only reads).
    FileInfo file_info(const std::string& relative, std::error_code& ec) const;

    // The folder at `relative` (one or more components, none of them ".", ".."
    // or empty) under this one, opened level by level. A level that is a link
    // is refused with Refusal::Link, one that is not a folder with the system's
    // "not a directory" error. With create, missing levels are created.
    Folder subfolder(const std::filesystem::path& relative, bool create, std::error_code& ec) const;

    // What the entry `name` is, without following a link: a link, a folder, a
    // pipe and so on all give regular = false. ec is set when it is missing.
    FileInfo entry_info(const std::filesystem::path& name, std::error_code& ec) const;

    // Renames the entry `from` to `to`, both in this folder, replacing an
    // existing `to` (a link named `to` is itself replaced, never followed).
    void rename(const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code& ec) const;

    // Removes the entry `name` itself (a link, not what it points to); not a folder.
    void remove_file(const std::filesystem::path& name, std::error_code& ec) const;

    // Removes the entry `name` and, when it is a folder, everything in it. Links
    // inside are removed as links; nothing outside the tree is touched. A
    // missing entry is the system's "no such file" error.
    void remove_tree(const std::filesystem::path& name, std::error_code& ec) const;

    // Waits until the folder's entries (names created, renamed, removed) are on
    // the storage device (fsync of the folder; nothing is needed on Windows,
    // whose file system journals names with the rename).
    void sync(std::error_code& ec) const;

    // Waits until every write so far on the folder's file system, by any file,
    // data and names alike, is on the storage device (syncfs). Where the system
    // has no such call for an unprivileged program (Windows: flushing a volume
    // needs administrator rights) it does nothing; see file_system_sync_available.
    void sync_file_system(std::error_code& ec) const;

    // Bytes the current user may still write on the folder's file system.
    std::uint64_t free_space(std::error_code& ec) const;

    // The system handle (a descriptor on POSIX, a HANDLE on Windows).
    std::intptr_t handle() const { return handle_; }

  private:
    explicit Folder(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;   // the folder's descriptor or HANDLE
    std::filesystem::path path_;  // Windows: the folder's path, which each query joins
};

// Whether Folder::sync_file_system makes earlier writes durable (Linux). Where
// it cannot (Windows), each written file is synced before it is trusted.
bool file_system_sync_available();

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

  private:
    std::intptr_t handle_ = -1;
};

// A process the launcher started. Destroying the object releases the handle;
// the process itself is neither killed nor waited for.
class Process {
  public:
    // Starts `program` (a path, not searched for) with `args`, in `working_dir`,
    // with standard input, output and error on the null device and the
    // launcher's environment. No command interpreter is involved.
    static std::optional<Process> start(const std::filesystem::path& program,
                                        const std::vector<OsString>& args,
                                        const std::filesystem::path& working_dir,
                                        std::error_code& ec);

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
    std::intptr_t handle_ = -1;
};

// The full path of a program found through the system's program search (PATH);
// nullopt when there is none.
std::optional<std::filesystem::path> find_program(std::string_view name);

// How the game client is started: on Linux through Wine ("wine Wow.exe"), on
// Windows the executable itself. nullopt when the needed runner is not installed.
struct GameCommand {
    std::filesystem::path program;
    std::vector<OsString> args;
};
std::optional<GameCommand> game_command(const std::filesystem::path& exe_path);

// Hands a web address to the system's default handler (the browser) as one
// argument, never through a command interpreter. Not waited for.
std::error_code open_url(const std::string& url);

// Shows a folder in the system's file manager. Not waited for.
std::error_code open_folder(const std::filesystem::path& folder);

// The program open_folder starts, for its error line ("xdg-open", "explorer").
std::string_view file_manager_name();

}  // namespace dunmarr::platform

namespace dunmarr::platform {

// A file opened for writing, created when missing; either truncated or
// positioned at its end. Closing (or destroying) it keeps what was written.
// Only a regular file is opened: a pipe, device or folder of that name is
// refused with Refusal::NotRegular, without waiting on it and before anything
// is truncated.
class OutputFile {
  public:
    enum class Mode { Truncate, Append };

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
    // Waits until the data written so far is on the storage device (fdatasync;
    // FlushFileBuffers on Windows), so that it survives a power cut.
    void sync(std::error_code& ec);
    // Gives the file these permission bits (fchmod on POSIX; Windows has no
    // such bits and does nothing).
    void set_permissions(std::filesystem::perms perms, std::error_code& ec);
    // Closes the file, reporting a failure the system only shows at closing.
    void close(std::error_code& ec);

  private:
    std::intptr_t handle_ = -1;
};

}  // namespace dunmarr::platform

namespace dunmarr::platform {

// Makes the running program's own executable path hold the new file while the
// program keeps running; the running image stays as it is.
// POSIX: the new file takes the executable's permission bits (rwx for user,
// group and others, nothing else) and is renamed over the executable's path,
// so the path holds either the old or the new file at any time. When the two
// lie on different file systems, the new file is first copied next to the
// executable (as "<name>.new", synced) and that copy is renamed; new_file then
// stays where it was.
// Windows: the running image is renamed aside in its own folder under a unique
// name ("<name>.<unique>.old"), new_file is copied to the executable's path,
// and the aside copy is left for remove_replaced_executables.
std::error_code replace_executable(const std::filesystem::path& executable,
                                   const std::filesystem::path& new_file);

// Deletes what replace_executable set aside for this executable in earlier
// runs ("<name>.*.old" next to it on Windows). Failures are ignored: a copy
// still in use is deleted at a later start. POSIX sets nothing aside; nothing
// is done there.
void remove_replaced_executables(const std::filesystem::path& executable);

// The kind of shortcut the desktop of this system uses.
enum class ShortcutKind {
    DesktopEntry,  // a freedesktop desktop entry ("<name>.desktop")
    ShellLink,     // a Windows shell link ("<name>.lnk")
};

// Where the launcher's shortcuts go, and in which form.
struct ShortcutFolders {
    ShortcutKind kind;
    // The menu's folder: "$XDG_DATA_HOME/applications" (default
    // "~/.local/share/applications"); on Windows the roaming application data
    // folder joined with "Microsoft\Windows\Start Menu\Programs". nullopt when
    // the system cannot tell (no home folder, no roaming application data).
    std::optional<std::filesystem::path> menu;
    // The desktop folder when it exists as a folder: XDG_DESKTOP_DIR from the
    // environment, else from "$XDG_CONFIG_HOME/user-dirs.dirs" (the file
    // xdg-user-dir reads), else "~/Desktop"; on Windows the desktop known folder.
    std::optional<std::filesystem::path> desktop;
    // Where a desktop entry's icon is installed: "$XDG_DATA_HOME/icons"
    // (default "~/.local/share/icons"). Unused for shell links.
    std::optional<std::filesystem::path> icons;
};
ShortcutFolders shortcut_folders();

// Watches, while it exists, for the user asking a console program to stop
// (SIGINT and SIGTERM on POSIX; Ctrl+C, Ctrl+Break and closing the console on
// Windows) and calls on_interrupt on a thread of its own for each request,
// with how many have come so far (1 for the first). Create it before other
// threads start. At most one exists at a time.
class InterruptWatch {
  public:
    explicit InterruptWatch(std::function<void(int count)> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the standard error stream is a terminal (a console on Windows).
bool stderr_is_terminal();

// Whether the graphics hardware can draw the window. On Windows: a Direct3D 11
// device can be created, and the program does not run under Wine (whose
// Direct3D does not take the toolkit's shaders). Elsewhere: this user can open
// a GPU device (a DRM node under /dev/dri, or /dev/nvidiactl); without one,
// OpenGL would be drawn on the CPU.
bool hardware_rendering_usable();

}  // namespace dunmarr::platform

template <>
struct std::is_error_code_enum<dunmarr::platform::Refusal> : std::true_type {};
