// Starting and polling processes with CreateProcessW: no command interpreter,
// the program path is used as given.
#include <windows.h>  // before the headers that build on it

#include <objbase.h>
#include <shellapi.h>

#include <utility>

#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/game_command.h"
#include "platform/process.h"
#include "platform/product.h"
#include "platform/win32/wide.h"

namespace dunmarr::platform {

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// "The requested operation requires elevation" (winerror.h; mingw-w64 lacks the name).
constexpr int kElevationRequired = 740;

// Appends one argument so that CommandLineToArgvW (and the C runtime) gives it
// back unchanged: quoted when it is empty or holds blanks or quotes; inside the
// quotes, backslashes are doubled where a quote or the closing quote follows.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The program's own name is read up to the closing quote, without escapes;
// Windows paths hold no quotes.
std::wstring command_line(const std::filesystem::path& program, const std::vector<OsString>& args) {
    std::wstring line = L"\"" + program.native() + L"\"";
    for (const auto& a : args) {
        line += L' ';
        append_argument(line, a);
    }
    return line;
}

// The null device, inheritable so that it can be the child's standard streams.
HANDLE open_null_device(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs ShellExecuteExW with the "open" verb on target, with COM set up on this
// thread as the shell asks.
std::error_code shell_open(const std::wstring& target) {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    std::error_code ec;
    if (!::ShellExecuteExW(&info)) ec = win32::last_error();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return ec;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<Process> Process::start(const std::filesystem::path& program,
                                      const std::vector<OsString>& args,
                                      const std::filesystem::path& working_dir, std::error_code& ec,
                                      ErrorOutput* /*errors*/) {
    // No ErrorOutput exists on Windows (create gives none).
    return start_inheriting(program, args, working_dir, 0, ec);
}

ErrorOutput::ErrorOutput(ErrorOutput&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      write_(std::exchange(other.write_, -1)),
      keep_(other.keep_) {}

ErrorOutput& ErrorOutput::operator=(ErrorOutput&& other) noexcept {
    handle_ = std::exchange(other.handle_, -1);
    write_ = std::exchange(other.write_, -1);
    keep_ = other.keep_;
    return *this;
}

ErrorOutput::~ErrorOutput() = default;

std::optional<ErrorOutput> ErrorOutput::create(std::size_t, std::error_code& ec) {
    ec = std::make_error_code(std::errc::operation_not_supported);
    return std::nullopt;
}

void ErrorOutput::collect() {}

std::string ErrorOutput::tail(std::size_t) {
    return {};
}

void ErrorOutput::close() {}

std::optional<Process> Process::start_inheriting(const std::filesystem::path& program,
                                                 const std::vector<OsString>& args,
                                                 const std::filesystem::path& working_dir,
                                                 std::intptr_t extra_handle, std::error_code& ec) {
    const HANDLE extra = reinterpret_cast<HANDLE>(extra_handle);
    const HANDLE null_in = open_null_device(GENERIC_READ);
    const HANDLE null_out = open_null_device(GENERIC_WRITE);
    const auto close_null = [&] {
        if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
        if (null_out != INVALID_HANDLE_VALUE) ::CloseHandle(null_out);
    };
    if (null_in == INVALID_HANDLE_VALUE || null_out == INVALID_HANDLE_VALUE) {
        ec = win32::last_error();
        close_null();
        return std::nullopt;
    }

    // Only these handles are inherited, not whatever else the launcher has open.
    HANDLE inherited[] = {null_in, null_out, extra};
    const std::size_t inherited_count = extra ? 3 : 2;
    SIZE_T attr_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buffer(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
    if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
        ec = win32::last_error();
        close_null();
        return std::nullopt;
    }
    const bool listed = ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    inherited_count * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in;
    startup.StartupInfo.hStdOutput = null_out;
    startup.StartupInfo.hStdError = null_out;
    if (listed) startup.lpAttributeList = attrs;

    std::wstring line = command_line(program, args);
    PROCESS_INFORMATION info{};
    // An empty folder path means the current folder, as in path joining.
    const BOOL ok = ::CreateProcessW(
        program.c_str(), line.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
        working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo, &info);
    if (!ok) ec = win32::last_error();
    ::DeleteProcThreadAttributeList(attrs);
    close_null();
    if (!ok && ec.value() == kElevationRequired)
        return start_as_administrator(program, args, working_dir, ec);
    if (!ok) return std::nullopt;
    ::CloseHandle(info.hThread);
    ec.clear();
    return Process(reinterpret_cast<std::intptr_t>(info.hProcess));
}

// A program whose manifest asks for administrator rights ("Run as
// administrator" in its properties) cannot be started by CreateProcessW from
// an ordinary process: the shell's "runas" verb starts it, after the system's
// consent prompt. Its standard streams are then the system's choice.
std::optional<Process> Process::start_as_administrator(const std::filesystem::path& program,
                                                       const std::vector<OsString>& args,
                                                       const std::filesystem::path& working_dir,
                                                       std::error_code& ec) {
    std::wstring parameters;
    for (const auto& a : args) {
        if (!parameters.empty()) parameters += L' ';
        append_argument(parameters, a);
    }
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = working_dir.empty() ? nullptr : working_dir.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool ok = ::ShellExecuteExW(&info) && info.hProcess != nullptr;
    if (!ok) ec = win32::last_error();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!ok) return std::nullopt;
    ec.clear();
    return Process(reinterpret_cast<std::intptr_t>(info.hProcess));
}

std::optional<Process> Process::start_temporary_copy(const std::filesystem::path& program,
                                                     const std::vector<OsString>& args,
                                                     std::error_code& ec) {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length > folder.size()) {
        ec = length == 0 ? win32::last_error() : std::make_error_code(std::errc::filename_too_long);
        return std::nullopt;
    }
    folder.resize(length);
    const std::filesystem::path copy =
        std::filesystem::path(folder) /
        (win32::to_wide(product::kId) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(::GetTickCount64()) + L".exe");
    if (!::CopyFileW(program.c_str(), copy.c_str(), TRUE)) {
        ec = win32::last_error();
        return std::nullopt;
    }
    // Marked for deletion when its last handle closes. The copy inherits this
    // handle and this process lets go of its own, so the last one closes as
    // the copy ends.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE keep = ::CreateFileW(copy.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      &inherit, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    auto process = start_inheriting(copy, args, copy.parent_path(),
                                    keep == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<std::intptr_t>(keep), ec);
    if (process || keep == INVALID_HANDLE_VALUE) {
        if (keep != INVALID_HANDLE_VALUE) ::CloseHandle(keep);
        if (!process) ::DeleteFileW(copy.c_str());
        return process;
    }
    // The system would not start a program marked so: closing the handle has
    // deleted the copy; a plain one is started instead and stays behind.
    ::CloseHandle(keep);
    if (!::CopyFileW(program.c_str(), copy.c_str(), TRUE)) {
        ec = win32::last_error();
        return std::nullopt;
    }
    process = start(copy, args, copy.parent_path(), ec);
    if (!process) ::DeleteFileW(copy.c_str());
    return process;
}

Process::Process(Process&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(native(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

Process::~Process() {
    if (handle_ != -1) ::CloseHandle(native(handle_));
}

std::optional<std::uint32_t> Process::try_wait(std::error_code& ec) {
    ec.clear();
    if (handle_ == -1) {
        ec = std::make_error_code(std::errc::no_child_process);
        return std::nullopt;
    }
    const DWORD state = ::WaitForSingleObject(native(handle_), 0);
    if (state == WAIT_TIMEOUT) return std::nullopt;
    if (state != WAIT_OBJECT_0) {
        ec = win32::last_error();
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(native(handle_), &code)) {
        ec = win32::last_error();
        return std::nullopt;
    }
    ::CloseHandle(native(std::exchange(handle_, -1)));
    return code;
}

// Windows needs nobody to collect an ended process: releasing the handle is enough.
void Process::detach() && {
    if (handle_ != -1) ::CloseHandle(native(std::exchange(handle_, -1)));
}

// PATH entries in order, each tried with the name as given when it has an
// extension, else with each extension of PATHEXT.
std::optional<std::filesystem::path> find_program(std::string_view name) {
    const std::filesystem::path file(win32::to_wide(name));
    std::vector<std::wstring> extensions;
    if (file.has_extension()) {
        extensions.emplace_back();
    } else {
        const std::wstring list = env_raw("PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(L';', start), list.size());
            if (end > start) extensions.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::wstring search = env_raw("PATH").value_or(L"");
    for (std::size_t start = 0; start < search.size();) {
        const std::size_t end = std::min(search.find(L';', start), search.size());
        std::wstring dir = search.substr(start, end - start);
        start = end + 1;
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        if (dir.empty()) continue;
        for (const auto& ext : extensions) {
            std::filesystem::path candidate = std::filesystem::path(dir) / file;
            candidate += ext;
            const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return candidate;
        }
    }
    return std::nullopt;
}

// On Windows the game executable starts by itself.
std::optional<GameCommand> game_command(const std::filesystem::path& exe_path) {
    return GameCommand{exe_path, {}};
}

// No Wine on Windows.
std::optional<GameCommand> wine_prefix_setup() {
    return std::nullopt;
}

// Only web addresses: the shell would run a program or open a document given
// any other text.
std::error_code open_url(const std::string& url) {
    if (!starts_with_no_case(url, "https://") && !starts_with_no_case(url, "http://"))
        return std::make_error_code(std::errc::invalid_argument);
    return shell_open(win32::to_wide(url));
}

// Only folders: the shell would run a program given a file.
std::error_code open_folder(const std::filesystem::path& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::last_error();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::make_error_code(std::errc::not_a_directory);
    return shell_open(folder.native());
}

// Only regular files named ".log", which the shell opens as text, never runs.
std::error_code open_log_file(const std::filesystem::path& file) {
    if (_wcsicmp(file.extension().c_str(), L".log") != 0)
        return std::make_error_code(std::errc::invalid_argument);
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::last_error();
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return std::make_error_code(std::errc::invalid_argument);
    return shell_open(file.native());
}

std::string_view file_manager_name() {
    return "explorer";
}

}  // namespace dunmarr::platform
