// The Windows implementation of the platform layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <stop_token>
#include <thread>

#include "platform/command_line.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/game_command.h"
#include "platform/install_location.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/shared_read_file.h"
#include "platform/shortcut_folders.h"
#include "platform/system_proxy.h"
#include "platform/text.h"
#include "platform/uninstall_entry.h"
#include "platform/win32/wide.h"
#include "platform/preferred_languages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable (UTF-16, as the system keeps it) for a scope.
class ScopedWideEnv {
public:
    // A length of 0 stands for an empty value as well as for a missing one, so the last error
    // decides between them. old_ stays unset only for a missing variable. The buffer takes the
    // longest value Windows allows, 32,767 characters and the terminator.
    ScopedWideEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t buffer[32768];
        const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
        if (n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buffer, n);
        ::SetEnvironmentVariableW(name, value);
    }
    // A null value deletes the variable, so one that was missing before is missing again and not
    // left empty. Nested scopes on one name unwind correctly because destructors run in reverse
    // order.
    ~ScopedWideEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedWideEnv(const ScopedWideEnv&) = delete;
    ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object. The tests here pass string
    // literals.
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// FILETIME keeps its 64-bit count in two halves, low half first. For example, 116444736000000000
// is 0x019DB1DED53E8000, which becomes 0xD53E8000 and 0x019DB1DE.
FILETIME filetime(std::uint64_t ticks) {
    return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

// Gives a file an exact time stamp in FILETIME units, so that the tests can compare the converted
// value to the last digit. The right to write attributes is all that SetFileTime needs.
void set_write_time(const fs::path& path, std::uint64_t ticks) {
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    // A fatal failure leaves only this helper, not the test that called it. ASSERT macros also
    // need a function returning void, which is why no status is handed back.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME t = filetime(ticks);
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &t));
    ::CloseHandle(h);
}

// The items print_args.exe wrote.
std::vector<std::wstring> printed(const fs::path& file) {
    // The file holds UTF-16 units, two bytes each on Windows, so its size is halved to get the
    // length of the text.
    const std::string bytes = read_bytes(file);
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    // The bytes are copied rather than read through a cast pointer, which would break the aliasing
    // rules.
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::vector<std::wstring> items;
    for (std::size_t start = 0; start < text.size();) {
        // Each item runs up to its own U+0000, and print_args.cpp writes one after the last item
        // too. An empty argument therefore survives: the units a, 0, 0, b, 0 give "a", "" and "b".
        const auto end = text.find(L'\0', start);
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Polls try_wait every 10 ms, up to 1000 times, so a hanging child fails the test after roughly
// ten seconds instead of blocking the run. An empty result without an error means that the process
// is still running.
std::uint32_t wait_for(platform::Process& process) {
    std::error_code ec;
    for (int i = 0; i < 1000; ++i) {
        if (auto code = process.try_wait(ec)) return *code;
        if (ec) break;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the process did not end: " << ec.message();
    // The failure above is not fatal, so a value still has to be returned. This one differs from
    // the 7 with which print_args ends, so the caller's check fails as well.
    return 0xFFFFFFFF;
}

}  // namespace

TEST(Win32Paths, AbsoluteByTheWindowsRule) {
    struct Case {
        const char* text;
        bool absolute;
    };
    // "C:" and "C:games" depend on the current folder of that drive, and "\Games" on the current
    // drive, so none of them is absolute. A network path needs both a server and a share, and a
    // drive has to be a letter. Forward slashes count as separators.
    const Case cases[] = {
        {"C:\\Games\\DunMarr", true}, {"d:/games", true},         {"C:\\", true},
        {"\\\\server\\share", true},  {"//server/share/x", true}, {"\\\\?\\C:\\Games", true},
        {"\\\\.\\pipe\\x", true},     {"C:", false},              {"C:games", false},
        {"\\Games", false},           {"/games", false},          {"Games\\DunMarr", false},
        {"\\\\server", false},        {"\\\\server\\", false},    {"\\\\", false},
        {"", false},                  {"1:\\x", false},           {"\\\\?\\", false},
    };
    // The text is printed with a failure because the rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(platform::is_absolute_path_text(c.text), c.absolute) << c.text;
}

TEST(Win32Paths, TheLongFormForThePathsGivenToTheSystem) {
    using platform::win32::long_path;
    EXPECT_EQ(long_path(L"C:\\Games\\DunMarr").native(), L"\\\\?\\C:\\Games\\DunMarr");
    // Slashes are turned round, "." is dropped and "old/.." cancels out, since none of these would
    // be understood behind the prefix. The separator at the end is kept.
    EXPECT_EQ(long_path(L"C:/Games/./old/../DunMarr/").native(), L"\\\\?\\C:\\Games\\DunMarr\\");
    // For a network path the two leading backslashes give way to \\?\UNC\, so that the server name
    // follows directly.
    EXPECT_EQ(long_path(L"\\\\server\\share\\Games").native(), L"\\\\?\\UNC\\server\\share\\Games");
    // Behind the prefix ".." is an ordinary name. Resolving it here would make the path mean
    // another file.
    EXPECT_EQ(long_path(L"\\\\?\\C:\\x\\..\\y").native(), L"\\\\?\\C:\\x\\..\\y");  // verbatim already
    // A device path has its own prefix, and a second one in front would no longer name the device.
    EXPECT_EQ(long_path(L"\\\\.\\pipe\\x").native(), L"\\\\.\\pipe\\x");
    // A prefixed path cannot be relative, so the current folder is put in front first.
    EXPECT_EQ(long_path(L"Data").native(), L"\\\\?\\" + (fs::current_path() / L"Data").native());
}

// A game folder deeper than 260 characters works whether or not the machine
// has long paths enabled.
TEST(Win32Paths, AGameFolderPastTwoHundredSixtyCharacters) {
    TempDir dir;
    // Each round adds a separator and a name of 37 characters, so the loop ends with a path of 300
    // to 337 characters. Every single name stays far below the 255 characters a file system allows
    // for one.
    fs::path deep = dir.path();
    while (deep.native().size() < 300) deep /= L"a folder of the game with a long name";
    std::error_code ec;
    const platform::Folder root(dir.path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    // The folder calls below take names relative to the open root, so the long path is cut down to
    // the part beneath it.
    const fs::path relative = deep.lexically_relative(dir.path());
    {
        // With true the missing folders on the way are created. None of them exists yet, since
        // deep was only put together as text.
        const platform::Folder folder = root.subfolder(relative, true, ec);
        ASSERT_FALSE(ec) << ec.message();
        {
            // The file is written under a temporary name in a block of its own, so its handle is
            // gone before the rename below.
            platform::OutputFile out(folder, L"Data.MPQ.part", platform::OutputFile::Mode::Truncate, ec);
            ASSERT_FALSE(ec) << ec.message();
            out.write("data", 4, ec);
            out.close(ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        folder.rename(L"Data.MPQ.part", L"Data.MPQ", ec);
        ASSERT_FALSE(ec) << ec.message();
        // The same file is asked for twice, once by its full path of more than 260 characters and
        // once by a short name through the open folder. Both ways have to cope with the depth.
        const auto info = platform::file_info(deep / L"Data.MPQ", ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(info.size, 4u);
        EXPECT_EQ(folder.file_info("Data.MPQ", ec).size, 4u);
        EXPECT_GT(folder.free_space(ec), 0u);
        EXPECT_FALSE(ec) << ec.message();
    }  // an open folder cannot go
    // The first component of the relative path is the top of the chain, so removing that tree
    // takes all the nested folders and the file with it.
    root.remove_tree(*relative.begin(), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Win32Paths, DefaultInstallLocationOnTheSystemDrive) {
    {
        // The variable holds the drive without a separator, and a plain "D:Games" would be
        // relative to that drive's current folder. The result therefore needs the backslash after
        // the colon.
        ScopedWideEnv drive(L"SystemDrive", L"D:");
        EXPECT_EQ(platform::default_install_location("DunMarr"), fs::path(L"D:\\Games\\DunMarr"));
    }
    // Without the variable the location falls back to drive C:.
    ScopedWideEnv drive(L"SystemDrive", nullptr);
    // The name comes in as UTF-8, so the two bytes of the letter ü have to become the single unit
    // U+00FC in the path.
    EXPECT_EQ(platform::default_install_location("Dün Marr").native(), L"C:\\Games\\D\u00fcn Marr");
}

TEST(Win32Environment, RawAndUnicodeValues) {
    ScopedWideEnv plain(L"DUNMARR_TEST_VALUE", L"caf\u00e9 \u20ac");
    EXPECT_EQ(platform::env_raw("DUNMARR_TEST_VALUE"), std::wstring(L"caf\u00e9 \u20ac"));
    // The same value in UTF-8: U+00E9 takes the two bytes C3 A9 and U+20AC the three bytes E2 82
    // AC.
    EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), std::string("caf\xC3\xA9 \xE2\x82\xAC"));
    {
        // Half a surrogate pair has no UTF-8 form. The raw reading still gives the value
        // unchanged, while the Unicode reading gives nothing rather than a text with a replacement
        // in it.
        ScopedWideEnv broken(L"DUNMARR_TEST_VALUE", L"a\xD800z");  // an unpaired surrogate
        EXPECT_EQ(platform::env_raw("DUNMARR_TEST_VALUE"), std::wstring(L"a\xD800z"));
        EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), std::nullopt);
    }
    // The inner scope has put the first value back by now, and this object deletes the variable. A
    // missing variable reads as no value, not as an empty text.
    ScopedWideEnv unset(L"DUNMARR_TEST_VALUE", nullptr);
    EXPECT_EQ(platform::env_raw("DUNMARR_TEST_VALUE"), std::nullopt);
}

TEST(Win32Program, ExecutablePathAndArguments) {
    const auto exe = platform::executable_path();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_TRUE(fs::is_regular_file(*exe));
    // No argument count or list is passed in, and the result still has to hold the program's name,
    // so on Windows the arguments come from the system's own command line.
    const auto args = platform::raw_arguments(0, nullptr);
    ASSERT_FALSE(args.empty());
    // Only the stems are compared, because a command line may name the program without its folder
    // or without ".exe".
    EXPECT_EQ(fs::path(args.front()).stem(), exe->stem());
}

TEST(Win32Program, PreferredLanguagesAreNamed) {
    const auto languages = platform::preferred_ui_languages();
    ASSERT_FALSE(languages.empty());
    // A language name has at least two letters, as in "en". Windows hands out its language lists
    // as names separated by U+0000, so one left inside a name would mean that the list was split
    // wrongly.
    for (const auto& name : languages) {
        EXPECT_GE(name.size(), 2u) << name;
        EXPECT_EQ(name.find('\0'), std::string::npos);
    }
}

TEST(Win32Files, MetadataOfFilesAndFolders) {
    TempDir dir;
    const auto file = dir.write("data.bin", std::string(70000, 'x'));
    // 2021-01-01 00:00:00.1234567 UTC: 100 ns units since 1601.
    constexpr std::uint64_t k2021 = 132'539'328'001'234'567;
    set_write_time(file, k2021);
    std::error_code ec;
    auto info = platform::file_info(file, ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(info.regular);
    EXPECT_EQ(info.size, 70000u);
    // Worked through: 132539328001234567 less the 116444736000000000 units between 1601 and 1970
    // leaves 16094592001234567 units. Times 100 that is 1609459200123456700 nanoseconds since
    // 1970.
    EXPECT_EQ(info.modified, 1'609'459'200'123'456'700u);

    // One unit before 1970 would be negative, and in an unsigned count it would wrap to a time far
    // in the future. It is reported as 0 instead.
    set_write_time(file, 116'444'736'000'000'000 - 1);  // just before 1970
    EXPECT_EQ(platform::file_info(file, ec).modified, 0u);

    // A folder is an answer and not an error: the call succeeds and only the regular flag is
    // false.
    info = platform::file_info(dir.path(), ec);
    EXPECT_FALSE(ec);
    EXPECT_FALSE(info.regular);

    platform::file_info(dir / "missing", ec);
    // Comparing with std::errc goes through the mapping of the error category, so a Windows error
    // number for a missing file matches as well.
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(Win32Files, FolderAnswersLikeFileInfo) {
    TempDir dir;
    const auto file = dir.write(fs::path(u8"Data/\u00e9t\u00e9.MPQ"), "12345");
    set_write_time(file, 132'539'328'001'234'567);
    std::error_code ec;
    const platform::Folder folder(dir.path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    // The name is UTF-8 with a forward slash, and it is resolved below the open folder. The size
    // and the time have to agree with what file_info finds by the full path.
    const auto info = folder.file_info("Data/\u00e9t\u00e9.MPQ", ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(info.regular);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.modified, platform::file_info(file, ec).modified);
    EXPECT_FALSE(folder.file_info("Data", ec).regular);
    folder.file_info("Data/missing", ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

    // The constructor does not throw for a folder it cannot open but reports it through ec. A path
    // that leads to a plain file fails in the same way as a missing one.
    const platform::Folder missing(dir / "missing", ec);
    EXPECT_TRUE(ec);
    const platform::Folder not_a_folder(file, ec);
    EXPECT_TRUE(ec);
}

TEST(Win32Files, ReadingSharesTheFileWithWriteRenameAndDelete) {
    TempDir dir;
    const auto file = dir.write("shared.bin", "0123456789");
    std::error_code ec;
    // On Windows an open succeeds only if it fits the sharing of every handle already open. What
    // this reader shares therefore decides whether the three acts below are allowed.
    platform::SharedReadFile reader(file, ec);
    ASSERT_FALSE(ec);
    char buffer[4];
    EXPECT_EQ(reader.read(buffer, sizeof buffer, ec), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Other programs write to the file, rename it and delete it while it is read.
    const HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    ::CloseHandle(writer);
    // A rename needs the right to delete, so it works only while the reader shares deletion.
    EXPECT_TRUE(::MoveFileExW(file.c_str(), (dir / "moved.bin").c_str(), 0));
    EXPECT_TRUE(::DeleteFileW((dir / "moved.bin").c_str()));
    // The open handle keeps the content alive after the deletion, and its position is unaffected.
    // The second read goes on at offset 4.
    EXPECT_EQ(reader.read(buffer, sizeof buffer, ec), 4u);
    EXPECT_EQ(std::string(buffer, 4), "4567");
}

// Another program holding a file open without sharing its deletion (an
// antivirus scan, the indexer), for a while or until told to stop.
class HeldFile {
public:
    // With the default sharing others may read the file but not write, rename or delete it. A
    // failed open is not reported here, so each test checks held() first. Otherwise it would run
    // without any obstacle.
    explicit HeldFile(const fs::path& path, DWORD share = FILE_SHARE_READ)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0,
                                nullptr)) {}
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    // May be called more than once: the handle is marked invalid after closing, so the destructor
    // does not close it again. Nothing guards handle_ between threads, so a thread from
    // release_after has to be joined before anyone else uses the object.
    void release() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    // Lets go of the file after `delay`, on a thread of its own.
    std::jthread release_after(std::chrono::milliseconds delay) {
        // The thread works on this object through the captured pointer, so it must end before the
        // object does. The callers keep the returned jthread in an inner block, whose end joins
        // it. The sleep ignores stop requests, so that join lasts until the file is released.
        return std::jthread([this, delay] {
            std::this_thread::sleep_for(delay);
            release();
        });
    }

private:
    HANDLE handle_;
};

TEST(Win32Files, RenamesAndRemovalsWaitWhileAnotherProgramHoldsTheFile) {
    TempDir dir;
    std::error_code ec;
    const platform::Folder folder(dir.path(), ec);
    ASSERT_FALSE(ec);
    struct Case {
        const char* name;
        std::function<void(std::error_code&)> act;
        std::function<void()> check;
    };
    // The held file is in turn the source of a rename, the target that a rename replaces, and the
    // file to remove. Windows refuses all three while a handle does not share deletion.
    const Case cases[] = {
        {"rename", [&](std::error_code& e) { folder.rename("held.bin", "renamed.bin", e); },
         [&] { EXPECT_EQ(read_bytes(dir / "renamed.bin"), "data"); }},
        {"rename over", [&](std::error_code& e) { folder.rename("new.bin", "held.bin", e); },
         [&] { EXPECT_EQ(read_bytes(dir / "held.bin"), "new"); }},
        {"remove", [&](std::error_code& e) { folder.remove_file("held.bin", e); },
         [&] { EXPECT_FALSE(fs::exists(dir / "held.bin")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same files, since the one before may have renamed, replaced
        // or removed them. Removing a file that is not there is no error.
        fs::remove(dir / "renamed.bin");
        dir.write("held.bin", "data");
        dir.write("new.bin", "new");
        HeldFile held(dir / "held.bin");
        ASSERT_TRUE(held.held());
        const auto started = std::chrono::steady_clock::now();
        {
            // The countdown starts before the act, which then meets the file still held. At the
            // end of the block the thread is joined, so the handle is closed before the checks.
            auto releaser = held.release_after(1500ms);
            c.act(ec);
        }
        // Success can only mean that the act waited, because the system refuses it for as long as
        // the handle is open.
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms);
        c.check();
    }
}

TEST(Win32Files, AStopEndsTheWaitForAHeldFile) {
    TempDir dir;
    dir.write("held.bin", "data");
    std::error_code ec;
    const platform::Folder folder(dir.path(), ec);
    ASSERT_FALSE(ec);
    HeldFile held(dir / "held.bin");
    ASSERT_TRUE(held.held());
    std::stop_source stop;
    const auto started = std::chrono::steady_clock::now();
    // The stop comes from another thread because the rename below blocks this one.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    // The file stays held until the end of the test, so this rename cannot succeed, and the stop
    // is what has to end its wait early.
    folder.rename("held.bin", "renamed.bin", ec, stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
    // After a stop, ec still tells why the rename failed, not that it was stopped, so a caller can
    // say that another program has the file. The check further down makes sure that an unrelated
    // error is not taken for this one.
    EXPECT_TRUE(platform::held_by_another_program(ec)) << ec.message();
    EXPECT_EQ(read_bytes(dir / "held.bin"), "data");
    EXPECT_FALSE(platform::held_by_another_program(std::make_error_code(std::errc::no_space_on_device)));
}

TEST(Win32Files, OutputFileTruncatesOrAppends) {
    TempDir dir;
    const auto file = dir.write("out.txt", "old text");
    std::error_code ec;
    {
        platform::OutputFile out(file, platform::OutputFile::Mode::Truncate, ec);
        ASSERT_FALSE(ec);
        out.write("abc", 3, ec);
        EXPECT_FALSE(ec);
        EXPECT_EQ(read_bytes(file), "abc");  // readable while open
        out.close(ec);
        EXPECT_FALSE(ec);
    }
    {
        // Append starts behind the existing "abc". This file is not closed by hand, so its text
        // has to be complete once the destructor has run.
        platform::OutputFile out(file, platform::OutputFile::Mode::Append, ec);
        out.write("def", 3, ec);
    }
    EXPECT_EQ(read_bytes(file), "abcdef");
    // Opening a file for writing does not create the folders above it.
    platform::OutputFile missing(dir / "no" / "such" / "folder.txt", platform::OutputFile::Mode::Truncate, ec);
    EXPECT_TRUE(ec);
}

TEST(Win32Process, ArgumentsArriveUnchanged) {
    TempDir dir;
    // The helper program is expected next to the test program.
    const fs::path helper = fs::path(platform::executable_path()->parent_path()) / "print_args.exe";
    ASSERT_TRUE(fs::exists(helper)) << helper;
    // Windows passes a single command line, which the started program splits by itself, so every
    // argument has to be quoted to survive that. Backslashes count as escapes only before a quote:
    // for "spaced end\" the last one has to be doubled, or it would escape the closing quote. The
    // empty argument needs quotes to exist at all.
    const std::vector<std::wstring> args = {
        L"plain",  L"",          L"two words", L"tab\there",    L"quote\"inside", L"\"quoted\"",
        L"end\\",  L"end\\\\",   L"a\\\"b",    L"spaced end\\", L"C:\\Games\\",   L"\\\\server\\share",
        L"&|<>^%", L"\u00e9\u20ac\U0001F600",
    };
    // print_args takes its first argument as the output file and does not print it. Its output is
    // thus the arguments in args followed by its current folder, which makes args.size() + 1
    // items.
    std::vector<std::wstring> call = {(dir / "out.bin").native()};
    call.insert(call.end(), args.begin(), args.end());
    const fs::path work = dir / "work folder";
    fs::create_directory(work);
    std::error_code ec;
    auto process = platform::Process::start(helper, call, work, ec);
    ASSERT_TRUE(process) << ec.message();
    // The helper ends with 7 on success, and with 1 or 2 when it fails itself, so this also shows
    // that the exit code arrives unchanged.
    EXPECT_EQ(wait_for(*process), 7u);
    auto got = printed(dir / "out.bin");
    ASSERT_EQ(got.size(), args.size() + 1);
    for (std::size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(got[i], args[i]) << "argument " << i;
    // The folders are compared as places on the disk, since the system may spell the same folder
    // differently.
    EXPECT_TRUE(fs::equivalent(got.back(), work));
    EXPECT_EQ(process->try_wait(ec), std::nullopt);  // collected once
    EXPECT_EQ(ec, std::errc::no_child_process);
}

// A program that requires administrator rights starts, with its arguments and
// in its folder, and can be watched: directly where the system grants the
// rights (Wine, an administrator without consent prompts), else through the
// shell's "runas" verb, which is tried here by itself too.
TEST(Win32Process, AProgramForAdministratorsStarts) {
    const fs::path folder = platform::executable_path()->parent_path();
    using Start = std::optional<platform::Process> (*)(
        const fs::path&, const std::vector<platform::OsString>&, const fs::path&, std::error_code&);
    // The lambda gives start the same four parameters as start_as_administrator, so that both fit
    // one function pointer type and go through the same checks.
    const std::pair<const char*, Start> ways[] = {
        {"start",
         [](const fs::path& program, const std::vector<platform::OsString>& args,
            const fs::path& working_dir, std::error_code& ec) {
             return platform::Process::start(program, args, working_dir, ec);
         }},
        {"start_as_administrator", &platform::Process::start_as_administrator},
    };
    for (const auto& [name, start] : ways) {
        SCOPED_TRACE(name);
        // Each way gets a new folder, so output left by the first cannot pass for output of the
        // second.
        TempDir dir;
        const fs::path helper = folder / "print_args_administrator.exe";
        ASSERT_TRUE(fs::exists(helper)) << helper;
        const fs::path work = dir / "work folder";
        fs::create_directory(work);
        std::error_code ec;
        // The second text is a backslash followed by a quote, which needs both characters escaped.
        // It shows whether the quoting also holds on the way through the shell.
        auto process = start(helper, {(dir / "out.bin").native(), L"two words", L"a\\\"b"}, work, ec);
        ASSERT_TRUE(process) << ec.message();
        EXPECT_EQ(wait_for(*process), 7u);
        const auto got = printed(dir / "out.bin");
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], L"two words");
        EXPECT_EQ(got[1], L"a\\\"b");
        EXPECT_TRUE(fs::equivalent(got[2], work));
    }
}

TEST(Win32Process, MissingProgramIsAnError) {
    TempDir dir;
    std::error_code ec;
    EXPECT_FALSE(platform::Process::start(dir / "missing.exe", {}, {}, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(Win32Process, GameStartsByItself) {
    // The game's own file is the program and no arguments are added. This only puts the command
    // together; nothing is started.
    const auto command = platform::game_command(L"C:\\Games\\DunMarr\\Wow.exe");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, fs::path(L"C:\\Games\\DunMarr\\Wow.exe"));
    EXPECT_TRUE(command->args.empty());
}

TEST(Win32Process, FindProgramUsesPathAndExtensions) {
    TempDir first, second;
    second.write("tool.exe", "MZ");
    first.write("tool", "no extension");
    // The empty entry between the two semicolons must not end the search before the second folder.
    // The file "tool" in the first folder has no extension from PATHEXT, so it has to be passed
    // over.
    ScopedWideEnv path(L"PATH", (first.path().native() + L";;" + second.path().native()).c_str());
    ScopedWideEnv ext(L"PATHEXT", L".COM;.EXE");
    const auto found = platform::find_program("tool");  // the extension as PATHEXT spells it
    ASSERT_TRUE(found);
    EXPECT_TRUE(fs::equivalent(*found, second / "tool.exe"));
    // A name that already ends in a listed extension is looked up as it is.
    EXPECT_EQ(platform::find_program("tool.exe"), second / "tool.exe");
    EXPECT_EQ(platform::find_program("no-such-tool"), std::nullopt);
}

// Only web addresses and folders reach the shell: it would run a program or
// open a document given anything else.
TEST(Win32Shell, OpensOnlyAddressesAndFolders) {
    TempDir dir;
    // The file exists, so the refusals below are due to what it is and not to its absence.
    const auto file = dir.write("run.bat", "@echo off\r\n");
    EXPECT_EQ(platform::open_url(file.string()), std::errc::invalid_argument);
    EXPECT_EQ(platform::open_url("calc.exe"), std::errc::invalid_argument);
    // Having a scheme is not enough: a file address could lead the shell to a program.
    EXPECT_EQ(platform::open_url("file:///C:/windows/system32/calc.exe"), std::errc::invalid_argument);
    // An existing file and a missing path give different errors, so a caller can tell the user
    // which it was.
    EXPECT_EQ(platform::open_folder(file), std::errc::not_a_directory);
    EXPECT_EQ(platform::open_folder(dir / "missing"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::file_manager_name(), "explorer");
}

// The running image may be renamed but not overwritten or deleted: a file held
// open the way the loader holds an executable (shared for reading and
// deleting) stands for it.
TEST(Win32SelfUpdate, RunningExecutableIsSetAsideAndRemovedLater) {
    TempDir dir;
    const auto exe = dir.write("DunMarr.exe", "old launcher");
    const auto fresh = dir.write("download/DunMarr.exe", "new launcher");
    HANDLE running = ::CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);

    // The result is an error code, so false means success. The old file has to be renamed out of
    // the way first, because its path cannot be written while the handle is open.
    EXPECT_FALSE(platform::replace_executable(exe, fresh));
    EXPECT_EQ(read_bytes(exe), "new launcher");
    EXPECT_EQ(read_bytes(fresh), "new launcher");  // copied, not moved
    // Lists only the top folder, where the old program is set aside under a name ending in ".old".
    // It is read again at each call, because the tests below change the folder.
    const auto aside = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() == ".old") found.push_back(entry.path());
        return found;
    };
    // Fatal if it fails, since the next line takes the first element.
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(read_bytes(aside()[0]), "old launcher");

    platform::remove_replaced_executables(exe);  // still in use: kept for a later start
    EXPECT_EQ(aside().size(), 1u);
    ::CloseHandle(running);
    // With the handle closed the file can be deleted. The new program at the original path must
    // not be touched by the clean-up.
    platform::remove_replaced_executables(exe);
    EXPECT_TRUE(aside().empty());
    EXPECT_EQ(read_bytes(exe), "new launcher");
}

// Whatever step fails, the old launcher is at its path and nothing is left beside it.
TEST(Win32SelfUpdate, AFailedReplacementKeepsTheOldExecutable) {
    TempDir dir;
    const auto exe = dir.write("DunMarr.exe", "old launcher");
    const auto fresh = dir.write("download/DunMarr.exe", "new launcher");
    // Whatever is in the top folder besides the program and the download folder counts as left
    // behind.
    const auto leftovers = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path() != exe && entry.path().filename() != "download") found.push_back(entry.path());
        return found;
    };
    // The new file is missing: nothing is moved.
    EXPECT_TRUE(platform::replace_executable(exe, dir / "missing.exe"));
    EXPECT_EQ(read_bytes(exe), "old launcher");
    EXPECT_TRUE(leftovers().empty());

    // The staged copy is held open by another program to the end (written
    // through, never renamed): the running image was moved aside and comes back.
    dir.write("DunMarr.exe.new", "");
    {
        // Sharing reads and writes lets the new content be copied into this file, while the
        // missing share for deletion blocks its rename. The replacement thus fails at its last
        // step, after the old program was moved away.
        HeldFile blocker(dir / "DunMarr.exe.new", FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(blocker.held());
        std::stop_source stop;
        // The stop is requested before the call, so the first refusal is final and the test does
        // not sit through the retries.
        stop.request_stop();  // no waiting
        EXPECT_TRUE(platform::replace_executable(exe, fresh, stop.get_token()));
    }
    EXPECT_EQ(read_bytes(exe), "old launcher");
    EXPECT_EQ(read_bytes(dir / "DunMarr.exe.new"), "new launcher");  // copied, never renamed
    // The test put this file there itself, so it is removed before looking for leftovers.
    fs::remove(dir / "DunMarr.exe.new");
    // The text after << is evaluated only when the check fails, so the first element is never
    // taken from an empty list.
    EXPECT_TRUE(leftovers().empty()) << leftovers()[0];
}

// A scanner that holds the new executable for a moment delays the update, no more.
TEST(Win32SelfUpdate, AHeldExecutableIsWaitedFor) {
    TempDir dir;
    const auto exe = dir.write("DunMarr.exe", "old launcher");
    const auto fresh = dir.write("download/DunMarr.exe", "new launcher");
    // The program can be read but not renamed while this is held, so the replacement cannot set it
    // aside before the release.
    HeldFile scanner(exe);
    ASSERT_TRUE(scanner.held());
    {
        auto releaser = scanner.release_after(1500ms);
        EXPECT_FALSE(platform::replace_executable(exe, fresh));
    }
    EXPECT_EQ(read_bytes(exe), "new launcher");
}

// The manual proxy setting as Windows keeps it for the user (a binary value
// that Internet Options and the Settings app write), read back through WinHTTP.
TEST(Win32Proxy, TheUsersManualProxySetting) {
    const wchar_t* const connections =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    HKEY key = nullptr;
    // Opens the key or creates it when the user has none yet, with the rights both to read the old
    // value and to write the test's own.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, connections, 0, nullptr, 0,
                                KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The user's own setting comes back whatever happens below.
    DWORD saved_size = 0, saved_type = 0;
    // The first query passes no buffer and only learns the size and the type; the second fetches
    // the data. had stays true only if both succeed, so an incomplete copy is never written back.
    bool had = ::RegQueryValueExW(key, L"DefaultConnectionSettings", nullptr, &saved_type, nullptr,
                                  &saved_size) == ERROR_SUCCESS;
    std::vector<unsigned char> saved(saved_size);
    had = had && ::RegQueryValueExW(key, L"DefaultConnectionSettings", nullptr, &saved_type,
                                    saved.data(), &saved_size) == ERROR_SUCCESS;
    // Putting the value back in a destructor covers the early return of a failed ASSERT too. A
    // value that did not exist is deleted again. saved is held by reference and is declared
    // earlier, so it is still alive when this runs.
    struct Restore {
        HKEY key;
        bool had;
        DWORD type;
        const std::vector<unsigned char>& saved;
        ~Restore() {
            if (had)
                ::RegSetValueExW(key, L"DefaultConnectionSettings", 0, type, saved.data(),
                                 static_cast<DWORD>(saved.size()));
            else
                ::RegDeleteValueW(key, L"DefaultConnectionSettings");
            ::RegCloseKey(key);
        }
    } restore{key, had, saved_type, saved};
    const auto put = [&](const std::vector<unsigned char>& blob) {
        return ::RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                                static_cast<DWORD>(blob.size()));
    };
    // Builds the binary value piece by piece: numbers of four bytes, and each text preceded by its
    // length in bytes, without a terminator.
    const auto blob_of = [](std::uint32_t flags, const std::string& proxy, const std::string& bypass) {
        std::vector<unsigned char> blob;
        const auto word = [&](std::uint32_t v) {
            // Writes the lowest byte first, as Windows does. The length of the first proxy text
            // below, 28, becomes 1C 00 00 00.
            for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        word(0x46);  // the layout's version
        word(1);     // a change counter
        word(flags);
        word(static_cast<std::uint32_t>(proxy.size()));
        blob.insert(blob.end(), proxy.begin(), proxy.end());
        word(static_cast<std::uint32_t>(bypass.size()));
        blob.insert(blob.end(), bypass.begin(), bypass.end());
        word(0);  // no automatic configuration script
        blob.resize(blob.size() + 32);
        return blob;
    };
    // The flags are bits and can be combined: the first setting below uses both, which gives 3.
    constexpr std::uint32_t kDirect = 1, kProxy = 2;

    ASSERT_EQ(put(blob_of(kDirect | kProxy, "http=web:80;https=secure:443", "<local>;*.example.com")),
              ERROR_SUCCESS);
    const auto manual = platform::system_proxy_setting();
    ASSERT_TRUE(manual);
    // Both texts have to come back exactly as stored, with the separate proxies for each scheme
    // and the "<local>" entry untouched.
    EXPECT_EQ(manual->proxy, "http=web:80;https=secure:443");
    EXPECT_EQ(manual->bypass, "<local>;*.example.com");

    // With the proxy bit off there is no manual setting, so the result is empty rather than a
    // setting with empty texts.
    ASSERT_EQ(put(blob_of(kDirect, "", "")), ERROR_SUCCESS);
    EXPECT_FALSE(platform::system_proxy_setting());
}

TEST(Win32Install, ShortcutsGoToTheStartMenuAndTheDesktop) {
    const auto folders = platform::shortcut_folders();
    EXPECT_EQ(folders.kind, platform::ShortcutKind::ShellLink);
    ASSERT_TRUE(folders.menu);
    EXPECT_TRUE(folders.menu->is_absolute());
    // These are the names of the folders on the disk. Windows translates them only for display, so
    // the check holds in any language.
    EXPECT_EQ(folders.menu->filename(), "Programs");
    EXPECT_EQ(folders.menu->parent_path().filename(), "Start Menu");
    // The desktop folder is optional, but if one is given it has to exist.
    if (folders.desktop) {
        std::error_code ec;
        EXPECT_TRUE(fs::is_directory(*folders.desktop, ec));
    }
    // On Windows there is no separate folder for icons.
    EXPECT_FALSE(folders.icons);
}

namespace {

// A value of HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<key> as text
// (a number in decimal); "<none>" when it is missing.
std::wstring uninstall_value(const std::wstring& key, const wchar_t* name) {
    // Reads through the registry itself and not through the platform layer, so the tests do not
    // check that layer against itself.
    const std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
    wchar_t text[1024];
    DWORD bytes = sizeof text;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_DWORD,
                       &type, text, &bytes) != ERROR_SUCCESS)
        return L"<none>";
    if (type == REG_DWORD) {
        DWORD number = 0;
        // For a number the first four bytes of the buffer hold its binary form, so they are copied
        // out and not read as characters.
        std::memcpy(&number, text, sizeof number);
        return std::to_wstring(number);
    }
    return text;
}

}  // namespace

TEST(Win32Uninstall, TheEntryInTheListOfPrograms) {
    // The process number keeps test programs that run at the same time apart, and the prefix keeps
    // the test away from the entry of an installed launcher.
    const std::string key = "DunMarrTest" + std::to_string(::GetCurrentProcessId());
    // Widening character by character is correct here because the key is plain ASCII.
    const std::wstring wkey(key.begin(), key.end());
    const platform::UninstallEntry entry{"DunMarr", "1.2.3", "DunMarr",
                                         L"C:\\Games\\Dun Marr\\DunMarr.exe", L"C:\\Games\\Dun Marr",
                                         5 * 1024 * 1024 + 1};
    ASSERT_FALSE(platform::write_uninstall_entry(key, entry));
    // The uninstall commands put the program in quotes because its path contains a space. The size
    // worked through: 5 * 1024 * 1024 + 1 bytes are 5120 KiB and one byte, which rounds up to
    // 5121.
    const std::pair<const wchar_t*, std::wstring> expected[] = {
        {L"DisplayName", L"DunMarr"},
        {L"DisplayVersion", L"1.2.3"},
        {L"Publisher", L"DunMarr"},
        {L"DisplayIcon", L"C:\\Games\\Dun Marr\\DunMarr.exe"},
        {L"InstallLocation", L"C:\\Games\\Dun Marr"},
        {L"UninstallString", L"\"C:\\Games\\Dun Marr\\DunMarr.exe\" --uninstall"},
        {L"QuietUninstallString", L"\"C:\\Games\\Dun Marr\\DunMarr.exe\" --uninstall --quiet"},
        {L"EstimatedSize", L"5121"},  // KiB, rounded up
        {L"NoModify", L"1"},
        {L"NoRepair", L"1"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(uninstall_value(wkey, name), value) << name;
    // The date has eight digits, year, month and day. Only the length is checked, since the value
    // depends on the day of the run.
    EXPECT_EQ(uninstall_value(wkey, L"InstallDate").size(), 8u);

    // A self-update rewrites the entry of the same folder and keeps its date;
    // another folder's launcher takes the entry over with today's date.
    const std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wkey;
    // An old date is planted so that a kept date can be told from one written today. The size is
    // in bytes: eight digits and the terminator at two bytes each make 18.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"InstallDate", REG_SZ,
                                L"20200101", 18),
              ERROR_SUCCESS);
    // Only the version differs. The location stays the same, and that is what lets the date
    // survive.
    platform::UninstallEntry newer = entry;
    newer.display_version = "1.3.0";
    ASSERT_FALSE(platform::write_uninstall_entry(key, newer));
    EXPECT_EQ(uninstall_value(wkey, L"DisplayVersion"), L"1.3.0");
    EXPECT_EQ(uninstall_value(wkey, L"InstallDate"), L"20200101");

    // Only the launcher of the folder the entry names removes it (the case
    // and a trailing separator do not matter, as for Windows' own names).
    EXPECT_FALSE(platform::remove_uninstall_entry(key, L"D:\\Other"));
    // A call for another folder reports no error, yet the entry has to be still there.
    EXPECT_EQ(uninstall_value(wkey, L"DisplayName"), L"DunMarr");
    EXPECT_FALSE(platform::remove_uninstall_entry(key, L"c:\\games\\dun marr\\"));
    EXPECT_EQ(uninstall_value(wkey, L"DisplayName"), L"<none>");
    // After the removal there is no location to report, and removing once more counts as success.
    EXPECT_FALSE(platform::uninstall_entry_location(key));
    EXPECT_FALSE(platform::remove_uninstall_entry(key, L"C:\\Games\\Dun Marr")) << "none is fine";
}

TEST(Win32Process, ATemporaryCopyRunsOutsideItsFolder) {
    TempDir dir;
    const fs::path helper = fs::path(platform::executable_path()->parent_path()) / "print_args.exe";
    std::error_code ec;
    // The output path has to be absolute, because the copy does not run in the folder of the test.
    // The other two arguments are only passed through and printed, so nothing is uninstalled.
    auto process = platform::Process::start_temporary_copy(
        helper, {(dir / "out.bin").native(), L"--finish-uninstall", L"C:\\Games\\Dun Marr"}, ec);
    ASSERT_TRUE(process) << ec.message();
    EXPECT_EQ(wait_for(*process), 7u);
    const auto got = printed(dir / "out.bin");
    // The two passed arguments and the current folder, as the output path itself is not printed.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], L"--finish-uninstall");
    EXPECT_EQ(got[1], L"C:\\Games\\Dun Marr");
    // GetTempPathW can return up to MAX_PATH + 1 characters, one more than the usual limit.
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW ends with a separator.
    EXPECT_EQ(fs::path(got[2]), fs::path(temp).parent_path()) << "started in the temporary folder";
}
