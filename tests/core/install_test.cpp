/*
 * Exercises installing, starting and uninstalling the launcher on real files in temporary folders.
 * Between them the tests cover the life of an installation: install_files copies the program and
 * writes an empty state, create_shortcuts points menu and desktop entries at the copy,
 * start_installed_copy runs it, remove_old_launcher clears the download, and the uninstall
 * functions take back what was written. The saved state links the two ends: without it
 * delete_game_folder refuses to act, and its records decide which game files go. Some results are
 * read back by outside programs through run_shell.
 */
#include "core/install/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/files/state.h"
#include "core/install/desktop_entry.h"
#include "core/install/shell_link.h"
#include "core/install/uninstall.h"
#include "support/file_time.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

using namespace dunmarr;
using dunmarr::test::run_shell;
namespace fs = std::filesystem;

namespace {

// Makes one shell word of a path by putting it in single quotes. A quote inside cannot be escaped
// there, so it closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file's permission bits.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    // The mask keeps the nine rwx bits with setuid, setgid and sticky, and drops the file type. A
    // failed stat gives 0, and a link reports the mode of what it points to.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Characters that a file name may not hold are dropped, not replaced, and blanks are then trimmed
// at both ends, Unicode ones included. In the second case the space between the colon and "<"
// survives, which gives "DunMarr W". The bytes C2 85 and C2 9F are control characters in UTF-8 and
// go as well. A name with nothing left becomes "Launcher", so the shortcut's file always has a
// name.
TEST(ShortcutName, DropsWhatFileNamesCannotHold) {
    const struct {
        const char* product;
        const char* name;
    } cases[] = {
        {"DunMarr", "DunMarr"},
        {"Dun\"Marr*: <W>?/\\|", "DunMarr W"},
        {"  \t DunMarr \xE3\x80\x80", "DunMarr"},  // ideographic space trimmed
        {"Dun\x01Marr\x7F\xC2\x85\xC2\x9F", "DunMarr"},
        {"Épée", "Épée"},
        {"\"*/:<>?\\|", "Launcher"},
        {" \xC2\xA0 ", "Launcher"},
        {"", "Launcher"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortcut_name(c.product), c.name) << c.product;
}

// Gives each test a fresh folder with a runnable launcher in Downloads, the place it is installed
// from.
class InstallFiles : public ::testing::Test {
  protected:
    // Must stay declared before exe, whose initialiser already writes into it.
    TempDir dir;
    fs::path exe = dir.write("Downloads/dunmarr-launcher", "launcher bytes", true);
};

// Neither Games nor the folder below it exists yet, so the install has to create both levels, and
// the space in the name must do no harm.
TEST_F(InstallFiles, CopiesIntoANewFolderAndWritesTheEmptyState) {
    const fs::path folder = dir / "Games" / "Dun Marr";
    auto target = install_files(folder, exe);
    ASSERT_TRUE(target.ok()) << target.error().display_text();
    EXPECT_EQ(*target, folder / "dunmarr-launcher");
    EXPECT_EQ(read_bytes(*target), "launcher bytes");
    // The copy has to keep the execute bits of the original, or it could not be started
    // afterwards.
    EXPECT_EQ(mode_of(*target), mode_of(exe));
    EXPECT_EQ(read_bytes(folder / ".launcher-state.json"), state_json(LocalState{}));
    // Compared with the literal text as well as with state_json, so that a change in how the state
    // is written cannot pass by changing both sides at once.
    EXPECT_EQ(read_bytes(folder / ".launcher-state.json"),
              "{\n  \"manifestVersion\": \"\",\n  \"files\": {}\n}");
    // The write probe and the partial copy are only steps on the way and must not stay behind
    // after a success.
    EXPECT_FALSE(fs::exists(folder / ".launcher-write-test"));
    EXPECT_FALSE(fs::exists(folder / "dunmarr-launcher.part"));
    EXPECT_TRUE(fs::exists(exe)) << "the original stays for the copy to remove";
}

// Installing over an earlier installation replaces the program but not the state. The state here
// holds a key of its own, so if it were rewritten, even as a valid empty state, the comparison
// would show it.
TEST_F(InstallFiles, KeepsAnExistingStateAndReplacesAnOlderCopy) {
    const fs::path folder = dir / "game";
    dir.write("game/.launcher-state.json", "{\"kept\": true}");
    dir.write("game/dunmarr-launcher", "an older launcher");
    auto target = install_files(folder, exe);
    ASSERT_TRUE(target.ok()) << target.error().display_text();
    EXPECT_EQ(read_bytes(folder / ".launcher-state.json"), "{\"kept\": true}");
    EXPECT_EQ(read_bytes(*target), "launcher bytes");
}

// The chosen folder is a boundary: links inside it, wherever the installer
// writes, are replaced or removed, never written through.
TEST_F(InstallFiles, LinksInsideTheFolderAreNeverWrittenThrough) {
    // One round for each name the installer writes to: the probe, the partial copy and the final
    // program.
    for (const char* entry :
         {".launcher-write-test", "dunmarr-launcher.part", "dunmarr-launcher"}) {
        SCOPED_TRACE(entry);
        // The link's target lives in a second temporary folder, so a write that follows the link
        // lands outside the chosen folder and changes the victim's text.
        TempDir game, elsewhere;
        const fs::path victim = elsewhere.write("victim", "keep me");
        fs::create_symlink(victim, game / entry);
        auto target = install_files(game.path(), exe);
        ASSERT_TRUE(target.ok()) << target.error().display_text();
        EXPECT_EQ(read_bytes(victim), "keep me");
        EXPECT_FALSE(fs::is_symlink(*target));
        EXPECT_EQ(read_bytes(*target), "launcher bytes");
        EXPECT_EQ(mode_of(*target), mode_of(exe));
        // symlink_status looks at the link itself. Plain exists would follow it, and would call a
        // link left behind absent whenever its target was gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(game / ".launcher-write-test")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(game / "dunmarr-launcher.part")));
    }
}

// When the chosen folder already holds the running launcher, source and target are the same file,
// and copying would overwrite the program with itself. The state is still written, since the
// folder becomes the game folder.
TEST_F(InstallFiles, TheFolderOfTheRunningLauncherIsNotCopiedInto) {
    const fs::path folder = exe.parent_path();
    const auto before = fs::last_write_time(exe);
    // The added "." makes the two paths differ as text, so only a comparison of the real locations
    // can tell that they are one folder.
    auto target = install_files(folder / ".", exe);
    ASSERT_TRUE(target.ok()) << target.error().display_text();
    EXPECT_TRUE(same_canonical_path(*target, exe));
    // An unchanged time shows that the file was not written again, even with the same bytes.
    EXPECT_EQ(fs::last_write_time(exe), before);
    EXPECT_TRUE(state_exists(folder));
}

TEST_F(InstallFiles, FailuresNameTheirPath) {
    dir.write("file", "not a folder");
    // Without a known executable there is no path to blame, so the error carries an empty one.
    auto unknown = install_files(dir / "game", std::nullopt);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().get_if<UpdateError::Io>()->path, fs::path());

    // A plain file stands where a parent folder is needed. The error names the folder that was
    // asked for, and it must not count as missing permission, because other rights would not help.
    auto not_folder = install_files(dir / "file" / "game", exe);
    ASSERT_FALSE(not_folder.ok());
    EXPECT_EQ(not_folder.error().get_if<UpdateError::Io>()->path, dir / "file" / "game");
    EXPECT_FALSE(is_permission_error(not_folder.error()));

    auto no_exe = install_files(dir / "game", dir / "missing-launcher");
    ASSERT_FALSE(no_exe.ok());
    // The error names the destination, not the missing source; its last part is taken from the
    // source's file name.
    EXPECT_EQ(no_exe.error().get_if<UpdateError::Io>()->path, dir / "game" / "missing-launcher");
}

// A folder the user may not write to. Root writes anywhere, so as root the
// case runs again in a child process as the unprivileged user "nobody".
TEST_F(InstallFiles, AFolderWithoutWritePermissionIsNoPermission) {
    // This branch runs in the child process started below: the variable names the folder that the
    // parent prepared, and the child returns before it would prepare one of its own.
    if (const char* folder = std::getenv("DUNMARR_READ_ONLY_FOLDER")) {
        // Covers both ways to be refused: writing into an existing folder, and creating a new one
        // inside it.
        for (const fs::path& chosen : {fs::path(folder), fs::path(folder) / "new"}) {
            auto target = install_files(chosen, exe);
            ASSERT_FALSE(target.ok()) << chosen;
            EXPECT_TRUE(is_permission_error(target.error())) << target.error().display_text();
        }
        return;
    }
    const fs::path folder = dir / "read-only";
    fs::create_directories(folder);
    // For an ordinary user it is enough to take the write bit away. Root is not held back by
    // permission bits, so the steps further down are needed there.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        for (const fs::path& chosen : {folder, folder / "new"}) {
            auto target = install_files(chosen, exe);
            ASSERT_FALSE(target.ok());
            EXPECT_TRUE(is_permission_error(target.error())) << target.error().display_text();
        }
        return;
    }
    if (run_shell("command -v setpriv").first != 0)
        GTEST_SKIP() << "running as root without setpriv";
    // Readable by everyone, writable by root only.
    for (const fs::path& p : {dir.path(), exe.parent_path(), folder})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The child is this same test program, found through /proc under the parent's process id,
    // because "self" would name the process that looks it up. The filter limits it to this one
    // test, and setpriv drops the user, the group and the extra groups.
    const auto [status, out] =
        run_shell("DUNMARR_READ_ONLY_FOLDER=" + quoted(folder) +
                  " setpriv --reuid=nobody --regid=nogroup --clear-groups /proc/" +
                  std::to_string(::getpid()) + "/exe --gtest_filter=" +
                  "InstallFiles.AFolderWithoutWritePermissionIsNoPermission");
    EXPECT_EQ(status, 0) << out;
    // An exit status of 0 is not enough: googletest also returns 0 when the test was skipped or
    // the filter matched nothing. Only the line that counts one passed test proves that the child
    // did its checks.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(folder / "dunmarr-launcher"));
}

// The decision rests on the error code inside an Io error, not on its text: the Manifest case
// reads "permission denied" and still does not count. A read-only file system counts like a denied
// write, whether its code comes from the generic or the system category, while a full disk does
// not.
TEST(IsPermissionError, OnlyIoErrorsOfDeniedWritesCount) {
    const struct {
        UpdateError error;
        bool permission;
    } cases[] = {
        {UpdateError::Io{"x", std::make_error_code(std::errc::permission_denied)}, true},
        {UpdateError::Io{"x", std::make_error_code(std::errc::operation_not_permitted)}, true},
        {UpdateError::Io{"x", std::make_error_code(std::errc::read_only_file_system)}, true},
        {UpdateError::Io{"x", std::error_code(EROFS, std::system_category())}, true},
        {UpdateError::Io{"x", std::make_error_code(std::errc::no_space_on_device)}, false},
        {UpdateError::Manifest{"permission denied"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_permission_error(c.error), c.permission) << c.error.display_text();
}

// Two layers of escaping apply. Inside the quotes a backslash goes before a quote, backtick,
// dollar sign or backslash, and then each backslash is doubled because the value is also a desktop
// entry string. So a\b becomes a\\b and then a\\\\b. A percent sign is doubled instead, as a
// single one would begin a field code.
TEST(DesktopExecValue, QuotesThePathByTheDesktopEntryRules) {
    const struct {
        const char* path;
        const char* value;
    } cases[] = {
        {"/opt/dunmarr/launcher", R"("/opt/dunmarr/launcher")"},
        {"/home/a b/l", R"("/home/a b/l")"},
        {"/x/\"q\"", R"("/x/\\"q\\"")"},
        {"/x/100%", R"("/x/100%%")"},
        {"/x/a\\b", R"("/x/a\\\\b")"},
        {"/x/$HOME`id`", R"("/x/\\$HOME\\`id\\`")"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_value(c.path), c.value) << c.path;
}

// Stands in for the user's menu, desktop and icon folders. A test can reset a folder or change the
// kind before it calls create_shortcuts.
class CreateShortcuts : public ::testing::Test {
  protected:
    // The members below build their paths from this one, so it has to come first.
    TempDir dir;
    platform::ShortcutFolders folders{platform::ShortcutKind::DesktopEntry,
                                      dir / "share/applications", dir / "Desktop",
                                      dir / "share/icons"};
    // The bytes only begin like a PNG, which is enough because they are compared and not drawn.
    // The size of 256 shows up again as the 256x256 folder in the icon's path.
    const ShortcutIcon icon{"\x89PNG fake", 256};

    // Only the desktop exists beforehand; the menu and icon folders have to be made by
    // create_shortcuts.
    void SetUp() override { fs::create_directories(dir / "Desktop"); }

    // Asks desktop-file-validate for its opinion. The output must be empty as well as the status
    // 0, so that a mere warning also fails the test.
    void expect_valid(const fs::path& entry) {
        const auto [status, out] = run_shell("desktop-file-validate " + quoted(entry));
        EXPECT_EQ(status, 0) << entry << ":\n" << out << read_bytes(entry);
        EXPECT_EQ(out, "") << read_bytes(entry);
    }
};

// Each folder name holds a character that the shell, the Exec rules or the string rules treat
// specially. The product name stays the same, so later rounds write over the shortcuts of the
// earlier ones. The target itself is never created: writing a shortcut does not need it to exist.
TEST_F(CreateShortcuts, WritesValidDesktopEntriesWithTheIcon) {
    for (const char* folder_name :
         {"Dun Marr", "a\"quote", "100% sure", "back\\slash", "$dollar`tick`"}) {
        const fs::path target = dir / "Games" / folder_name / "dunmarr-launcher";
        auto written = create_shortcuts("DunMarr", target, folders, icon);
        ASSERT_TRUE(written.ok()) << written.error().display_text();
        // The order matters to the lines below: the menu's entry comes first, the desktop's
        // second.
        ASSERT_EQ(*written, (std::vector<fs::path>{dir / "share/applications/DunMarr.desktop",
                                                   dir / "Desktop/DunMarr.desktop"}));
        for (const fs::path& entry : *written) expect_valid(entry);
        const std::string text = read_bytes((*written)[0]);
        EXPECT_EQ(text, read_bytes((*written)[1]));
        // The newlines on both sides make the search match a complete line, so extra text after
        // the value would not go unnoticed. Exec follows its own quoting rules, while Path and
        // Icon below are plain strings and use desktop_string_value.
        EXPECT_NE(text.find("\nExec=" + desktop_exec_value(target.string()) + "\n"),
                  std::string::npos);
        EXPECT_NE(text.find("\nPath=" + desktop_string_value(target.parent_path().string()) + "\n"),
                  std::string::npos)
            << text;
        const fs::path icon_file = dir / "share/icons/hicolor/256x256/apps/DunMarr.png";
        EXPECT_NE(text.find("\nIcon=" + desktop_string_value(icon_file.string()) + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(read_bytes(icon_file), icon.png);
        // All three execute bits must be set, for owner, group and others.
        EXPECT_EQ(mode_of((*written)[1]) & 0111, 0111u) << "the desktop's copy runs when clicked";
    }
}

// The desktop is optional. Without it the call succeeds and returns the single path it wrote.
TEST_F(CreateShortcuts, NoDesktopFolderMeansTheMenuOnly) {
    folders.desktop.reset();
    auto written = create_shortcuts("DunMarr", dir / "g/launcher", folders, icon);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, (std::vector<fs::path>{dir / "share/applications/DunMarr.desktop"}));
}

// The menu folder, unlike the desktop, is required. Its absence is found before anything is
// written, so no lone desktop entry is left behind.
TEST_F(CreateShortcuts, NoMenuFolderWritesNothing) {
    folders.menu.reset();
    auto written = create_shortcuts("DunMarr", dir / "g/launcher", folders, icon);
    ASSERT_FALSE(written.ok());
    const auto* io = written.error().get_if<UpdateError::Io>();
    ASSERT_TRUE(io);
    EXPECT_EQ(io->source, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "Desktop/DunMarr.desktop"));
    // For shell links the same failure carries the words "Start Menu" in place of a path, as there
    // is no real folder to name.
    folders.kind = platform::ShortcutKind::ShellLink;
    written = create_shortcuts("DunMarr", dir / "g/launcher", folders);
    EXPECT_EQ(written.error().get_if<UpdateError::Io>()->path, fs::path("Start Menu"));
}

// A plain file at the menu's path keeps the folder from being created, and the error has to point
// at that path and not at the entry that would have gone inside.
TEST_F(CreateShortcuts, AFolderThatCannotBeMadeEndsItWithThatFolder) {
    dir.write("share/applications", "a file in the way");
    auto written = create_shortcuts("DunMarr", dir / "g/launcher", folders, icon);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().get_if<UpdateError::Io>()->path, dir / "share/applications");
}

// What lnkinfo (liblnk) reads back from a link: the values of its lines.
std::string lnk_value(const std::string& report, const std::string& label) {
    // The tab before the label ties the match to the start of a field, so the same words within a
    // value are not taken for it.
    const auto at = report.find("\t" + label);
    if (at == std::string::npos) return "<none>";
    // The first colon after the label ends it, and a later one belongs to the value: for "Local
    // path : C:\Games" the result is "C:\Games", with the blanks in front removed below.
    const auto colon = report.find(':', at);
    const auto end = report.find('\n', colon);
    std::string value = report.substr(colon + 1, end - colon - 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    return value;
}

TEST(ShellLink, ReadsBackWithAnIndependentReader) {
    const struct {
        const char16_t* target;
        const char16_t* dir;
        const char* target_utf8;
        const char* dir_utf8;
    } cases[] = {
        {u"C:\\Games\\DunMarr\\DunMarr.exe", u"C:\\Games\\DunMarr",
         "C:\\Games\\DunMarr\\DunMarr.exe", "C:\\Games\\DunMarr"},
        {u"D:\\Jeux\\Épée noire\\lanceur.exe", u"D:\\Jeux\\Épée noire",
         "D:\\Jeux\\Épée noire\\lanceur.exe", "D:\\Jeux\\Épée noire"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path link = dir.write("DunMarr.lnk", shell_link(c.target, c.dir));
        const auto [status, report] = run_shell("lnkinfo " + quoted(link));
        ASSERT_EQ(status, 0) << report;
        EXPECT_EQ(lnk_value(report, "Local path"), c.target_utf8) << report;
        EXPECT_EQ(lnk_value(report, "Working directory"), c.dir_utf8) << report;
        EXPECT_EQ(lnk_value(report, "Command line arguments"), "<none>") << report;
        EXPECT_EQ(lnk_value(report, "Icon location"), "<none>") << report;
    }
}

// The same create_shortcuts call writes .lnk files when the kind is ShellLink, here with no icon
// and no icon folder. The target is a path of the system running the test, so the link must carry
// it over unchanged.
TEST(CreateShellLinks, WritesTheLinkIntoBothFolders) {
    TempDir dir;
    fs::create_directories(dir / "Desktop");
    const platform::ShortcutFolders folders{platform::ShortcutKind::ShellLink, dir / "Programs",
                                            dir / "Desktop", std::nullopt};
    const fs::path target = dir / "Games/DunMarr/DunMarr.exe";
    auto written = create_shortcuts("DunMarr", target, folders);
    ASSERT_TRUE(written.ok()) << written.error().display_text();
    ASSERT_EQ(*written,
              (std::vector<fs::path>{dir / "Programs/DunMarr.lnk", dir / "Desktop/DunMarr.lnk"}));
    const auto [status, report] = run_shell("lnkinfo " + quoted((*written)[0]));
    ASSERT_EQ(status, 0) << report;
    EXPECT_EQ(lnk_value(report, "Local path"), target.string());
    EXPECT_EQ(lnk_value(report, "Working directory"), target.parent_path().string());
}

// remove_old_launcher with a deletion that fails as told and waits that only count.
struct ScriptedRemoval {
    // A list shorter than the number of attempts lets the later ones reach the real deletion.
    std::vector<std::error_code> failures;  // returned by the first attempts, in order
    int attempts = 0;
    int waits = 0;
    bool stop_at_wait = false;

    // The two functions keep a pointer to this object, so it has to outlive the call that uses
    // them.
    RemovalSteps steps() {
        return {[this](const fs::path& path) {
                    ++attempts;
                    // The counter is raised first, so attempt n takes entry n - 1. With {busy,
                    // busy} the first two attempts fail and the third deletes the file.
                    if (static_cast<std::size_t>(attempts) <= failures.size())
                        return failures[static_cast<std::size_t>(attempts) - 1];
                    return real_removal_steps().remove(path);
                },
                [this](std::chrono::milliseconds pause, std::stop_token) {
                    // The pause between attempts is checked but not slept, which keeps the case
                    // with 20 attempts fast.
                    EXPECT_EQ(pause, std::chrono::milliseconds(500));
                    ++waits;
                    // False tells the caller that the wait was cut short because the program is
                    // ending.
                    return !stop_at_wait;
                }};
    }
};

// The old file goes only if it matches the installed launcher. A file of 15 bytes against one of
// 14 is left alone without a single attempt, as is one already gone. A busy file is tried again,
// up to 20 times, and only then is an error returned. A stop during a wait leaves the file in
// place and is not an error.
TEST(RemoveOldLauncher, DeletesOnlyACopyOfItselfAndRetriesWhileBusy) {
    const auto busy = std::make_error_code(std::errc::text_file_busy);
    const auto denied = std::make_error_code(std::errc::permission_denied);
    const struct {
        const char* name;
        const char* old_content;  // nullptr: no file at the old path
        std::vector<std::error_code> failures;
        bool stop_at_wait;
        bool removed;
        int attempts;
        bool error;
    } cases[] = {
        {"a copy", "launcher bytes", {}, false, true, 1, false},
        {"gone already", nullptr, {}, false, false, 0, false},
        {"another size", "another program", {}, false, false, 0, false},
        {"busy twice", "launcher bytes", {busy, busy}, false, true, 3, false},
        {"busy throughout", "launcher bytes", std::vector<std::error_code>(20, denied), false,
         false, 20, true},
        {"ending program", "launcher bytes", {busy}, true, false, 1, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path exe = dir.write("Games/DunMarr/dunmarr-launcher", "launcher bytes", true);
        const fs::path old = dir / "Downloads/dunmarr-launcher";
        if (c.old_content) dir.write("Downloads/dunmarr-launcher", c.old_content);
        ScriptedRemoval removal{c.failures, 0, 0, c.stop_at_wait};
        const auto removed = remove_old_launcher(old, exe, {}, removal.steps());
        // The old file should remain exactly when the case created one and does not expect its
        // removal.
        EXPECT_EQ(fs::exists(old), c.old_content && !c.removed) << c.name;
        EXPECT_EQ(removal.attempts, c.attempts) << c.name;
        // A wait lies between two attempts, so 20 attempts make 19 waits. When the wait itself
        // ends the loop, no attempt follows it: one attempt, one wait.
        EXPECT_EQ(removal.waits, c.attempts > 0 ? c.attempts - (c.stop_at_wait ? 0 : 1) : 0)
            << c.name;
        ASSERT_EQ(!removed.ok(), c.error) << c.name;
        if (!removed) {
            EXPECT_EQ(removed.error().display_text(), old.string() + ": Permission denied")
                << c.name;
        }
        EXPECT_TRUE(fs::exists(exe)) << c.name;
    }
}

// The old path may name the running program in another spelling or through a link. Both have to be
// recognised as the same file, and the call then succeeds without deleting it. It also succeeds
// when the running executable is unknown.
TEST(RemoveOldLauncher, NeverDeletesTheRunningExecutable) {
    TempDir dir;
    const fs::path exe = dir.write("Games/launcher", "launcher bytes", true);
    EXPECT_TRUE(remove_old_launcher(dir / "Games/../Games/launcher", exe).ok());
    fs::create_symlink(exe, dir / "link");
    EXPECT_TRUE(remove_old_launcher(dir / "link", exe).ok());
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_TRUE(remove_old_launcher(dir / "x", std::nullopt).ok());
}

TEST(StartInstalledCopy, StartsTheCopyInItsFolderAndReportsWhatCannotStart) {
    TempDir dir;
    const fs::path copy = dir.write(
        "game/launcher",
        "#!/bin/sh\nprintf '%s|%s' \"$*\" \"$(pwd)\" >\"" + (dir / "args").string() + "\"\n", true);
    // A false result means success here; a true one carries the error.
    EXPECT_FALSE(start_installed_copy(copy, dir / "Downloads/launcher", dir / "game"));
    std::string args;
    // The copy runs as a process of its own, so its output is awaited for up to 5 s (200 times 25
    // ms). The shell creates the file before it writes to it, which is why an empty one counts as
    // not ready.
    for (int i = 0; i < 200 && (args = read_bytes(dir / "args")).empty(); ++i) ::usleep(25000);
    EXPECT_EQ(args, "--installed-from " + (dir / "Downloads/launcher").string() + "|" +
                        (dir / "game").string());

    // Written without the execute bit, so the start fails and has to be reported to the caller.
    const fs::path not_runnable = dir.write("game/plain", "not a program");
    EXPECT_TRUE(start_installed_copy(not_runnable, dir / "x", dir / "game"));
}

}  // namespace

// An entry is removed only while it is a regular file with the content the launcher would write
// for this target; otherwise it is listed as kept. The icon is shared by both entries, so it goes
// only when neither is kept.
TEST_F(CreateShortcuts, UninstallRemovesOnlyTheShortcutsThatStartThisLauncher) {
    const fs::path target = dir / "Games/DunMarr/dunmarr-launcher";
    const fs::path menu = dir / "share/applications/DunMarr.desktop";
    const fs::path desktop = dir / "Desktop/DunMarr.desktop";
    const fs::path icon_file = dir / "share/icons/hicolor/256x256/apps/DunMarr.png";
    struct Case {
        const char* name;
        std::function<void()> change;  // after the shortcuts were written
        std::vector<fs::path> removed;
        std::vector<fs::path> kept;
    };
    const Case cases[] = {
        {"both ours", [] {}, {menu, desktop, icon_file}, {}},
        {"the desktop's is another game folder's launcher",
         [&] {
             // Writes the shortcuts of a second installation. Its menu folder is another one but
             // the desktop is the same, so the desktop's entry now starts the other launcher.
             fs::remove(desktop);
             platform::ShortcutFolders other = folders;
             other.menu = dir / "other-menu";
             ASSERT_TRUE(
                 create_shortcuts("DunMarr", dir / "Other/dunmarr-launcher", other, icon).ok());
         },
         {menu},
         {desktop}},
        {"the player changed the menu's",
         [&] { std::ofstream(menu, std::ios::app) << "Keywords=wow;\n"; },
         {desktop},
         {menu}},
        {"a link in the menu, even to the same bytes",
         [&] {
             // The bytes seen through the link are identical to the launcher's own, so only a
             // check of the file type can tell it apart.
             const fs::path copy = dir.write("elsewhere.desktop", read_bytes(menu));
             fs::remove(menu);
             fs::create_symlink(copy, menu);
         },
         {desktop},
         {menu}},
        {"none left to remove",
         [&] { fs::remove(menu), fs::remove(desktop), fs::remove(icon_file); },
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(create_shortcuts("DunMarr", target, folders, icon).ok());
        c.change();
        auto removal = remove_shortcuts("DunMarr", target, folders, icon);
        ASSERT_TRUE(removal.ok()) << removal.error().display_text();
        EXPECT_EQ(removal->removed, c.removed);
        EXPECT_EQ(removal->kept, c.kept);
        for (const fs::path& gone : c.removed) EXPECT_FALSE(fs::exists(gone)) << gone;
        for (const fs::path& kept : c.kept) EXPECT_TRUE(fs::exists(kept)) << kept;
        if (!c.kept.empty()) {
            EXPECT_TRUE(fs::exists(icon_file)) << "a kept entry still shows it";
        }
        // Takes away kept entries and the link, so that the next case starts from freshly written
        // shortcuts.
        for (const fs::path& f : {menu, desktop}) fs::remove(f);
    }
}

namespace dunmarr {
// googletest finds this printer through the namespace of KeptEntry, so it has to live in dunmarr.
// With it a failed comparison of kept lists shows paths instead of raw bytes.
void PrintTo(const KeptEntry& entry, std::ostream* out) {
    *out << entry.path << (entry.changed ? " (changed)" : "");
}
}  // namespace dunmarr

namespace {

// The record of a file as the launcher keeps it once the file is checked.
FileRecord record_of(const fs::path& file) {
    // The hash is made up and does not belong to the file. The recorded files are still expected
    // to go, so the decision to delete cannot depend on hashing them again. Size and time are the
    // file's real ones at this moment, so the record has to be taken after the last write.
    return {std::string(64, 'a'), fs::file_size(file), modified_ns(file)};
}

}  // namespace

// The state file is what marks a folder as a game folder. The first call has none and must fail
// without touching the client; the second finds one and may remove the folder whole.
TEST(Uninstall, TheGameFolderGoesOnlyWhenItIsOne) {
    TempDir dir;
    const fs::path game = dir / "Games/DunMarr";
    dir.write("Games/DunMarr/Wow.exe", "client");
    auto refused = delete_game_folder(game, "dunmarr-launcher");
    ASSERT_FALSE(refused.ok()) << "no state file: not a game folder";
    EXPECT_EQ(refused.error().get_if<UpdateError::Io>()->path, game);
    EXPECT_TRUE(fs::exists(game / "Wow.exe"));

    // A folder that holds only what is the game's goes whole, named in any form.
    LocalState state;
    state.files["Wow.exe"] = record_of(game / "Wow.exe");
    ASSERT_TRUE(save_state(game, state).ok());
    dir.write("Games/DunMarr/dunmarr-launcher", "the launcher");
    dir.write("Games/DunMarr/Logs/Connection.log", "what the game logged");
    // No folder "x" exists, so the system itself could not resolve this path. It has to be
    // normalised before the state file is looked up.
    auto deleted = delete_game_folder(dir / "Games/./x/../DunMarr/", "dunmarr-launcher");
    ASSERT_TRUE(deleted.ok()) << deleted.error().display_text();
    // The result lists what was kept, so an empty list means that everything went.
    EXPECT_TRUE(deleted->empty());
    EXPECT_FALSE(fs::exists(game));
    EXPECT_TRUE(fs::exists(dir / "Games")) << "only the game folder goes";
    EXPECT_TRUE(delete_game_folder(game).ok()) << "a folder already gone";
}

// What the launcher wrote and still knows goes; whatever the player put
// there, however its name looks, stays with the folder.
TEST(Uninstall, OnlyWhatTheLauncherWroteGoes) {
    TempDir dir;
    const fs::path game = dir / "DunMarr";
    const fs::path outside = dir.write("outside/keep.txt", "not the game's");
    const struct {
        const char* path;
        bool recorded;  // its record written as the file is now
        bool goes;
    } cases[] = {
        // Game files as recorded, also of paths the manifest no longer lists.
        {"Wow.exe", true, true},
        {"Data/common.MPQ", true, true},
        {"Data/enUS/patch-1.MPQ", true, true},
        {"Retired/old.MPQ", true, true},
        // Partial downloads of recorded files.
        {"Wow.exe.part", false, true},
        {"Data/common.MPQ.part", false, true},
        // The launcher's own files, by their exact names in any letter case.
        {".launcher-state.json.tmp", false, true},
        {"launcher.local.json", false, true},
        {"launcher.local.json.tmp", false, true},
        {".Launcher-Update", false, true},
        {".launcher-update.part", false, true},
        {".launcher-write-test", false, true},
        {".launcher-next/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false,
         true},
        {".launcher-next/x.part", false, true},
        {"dunmarr-launcher", false, true},
        {"dunmarr-launcher.part", false, true},
        {"dunmarr-launcher.new", false, true},
        {"dunmarr-launcher.4242-1234567.old", false, true},
        // What the game writes for itself and never needs again.
        {"Cache/WDB/x.wdb", false, true},
        {"Logs/Connection.log", false, true},
        // What the game keeps of the player: settings, screenshots, add-ons.
        {"WTF/Config.wtf", false, false},
        {"Screenshots/first.jpg", false, false},
        {"Interface/AddOns/Mine/Mine.toc", false, false},
        // The player's: names that begin like the launcher's.
        {"dunmarr-launcher.notes.txt", false, false},
        {"dunmarr-launcher-backup/save.txt", false, false},
        {"dunmarr-launcher.mine.old", false, false},
        {".launcher-state.json.bak", false, false},
        // The player's files in folders the manifest wrote into.
        {"Data/mine.txt", false, false},
        {"Data/enUS/notes/today.txt", false, false},
        // A partial file of something that is not recorded.
        {"Data/film.mkv.part", false, false},
        // Another game in the same folder.
        {"Other Game/game.exe", false, false},
    };
    // Each file holds its own path as content, so the check of the kept files below also notices
    // one that was overwritten or mixed up with another.
    for (const auto& c : cases) dir.write(fs::path("DunMarr") / c.path, c.path);
    LocalState state;
    for (const auto& c : cases)
        if (c.recorded) state.files[c.path] = record_of(game / c.path);
    // A game file the player changed since it was recorded: same size, another time.
    dir.write("DunMarr/Data/enUS/patch-2.MPQ", "patched by the launcher");
    // Recorded before the next write, so the record describes the launcher's version. Both texts
    // have 23 bytes, which leaves only the time to give the change away.
    state.files["Data/enUS/patch-2.MPQ"] = record_of(game / "Data/enUS/patch-2.MPQ");
    dir.write("DunMarr/Data/enUS/patch-2.MPQ", "patched by the player!!");
    // Sets a fixed, distant time, because a rewrite this soon after the first could end up with
    // the same one.
    set_modified_ns(game / "Data/enUS/patch-2.MPQ", 1'000'000'000);
    // A recorded file that the player replaced by a link: the link stays, unfollowed.
    state.files["Data/linked.MPQ"] = record_of(outside);
    // The record above describes the link's target, so a check that followed the link would find
    // size and time matching and take it for the launcher's file.
    fs::create_symlink(outside, game / "Data/linked.MPQ");
    ASSERT_TRUE(save_state(game, state).ok());

    auto kept = delete_game_folder(game, "dunmarr-launcher");
    ASSERT_TRUE(kept.ok()) << kept.error().display_text();
    for (const auto& c : cases) {
        // symlink_status keeps a link from being judged by its target.
        EXPECT_EQ(fs::exists(fs::symlink_status(game / c.path)), !c.goes) << c.path;
        if (!c.goes) {
            EXPECT_EQ(read_bytes(game / c.path), c.path);
        }
    }
    EXPECT_EQ(read_bytes(game / "Data/enUS/patch-2.MPQ"), "patched by the player!!");
    EXPECT_TRUE(fs::is_symlink(game / "Data/linked.MPQ"));
    EXPECT_EQ(read_bytes(outside), "not the game's");
    // Folders of recorded paths go once empty; the others stay with what they hold.
    for (const char* gone : {"Retired", "Logs", "Cache", ".launcher-state.json", ".launcher-next"})
        EXPECT_FALSE(fs::exists(game / gone)) << gone;
    // The list is compared in order, sorted by bytes: dots, then capitals, then small letters. A
    // folder that holds only the player's files appears once, as with Interface, while Data, where
    // recorded files lived, is listed by what remains inside it. Only the recorded file with a
    // different time is marked as changed; the link and the unrecorded files are not.
    EXPECT_EQ(*kept, (std::vector<KeptEntry>{
                         {game / ".launcher-state.json.bak", false},
                         {game / "Data/enUS/notes", false},
                         {game / "Data/enUS/patch-2.MPQ", true},
                         {game / "Data/film.mkv.part", false},
                         {game / "Data/linked.MPQ", false},
                         {game / "Data/mine.txt", false},
                         {game / "Interface", false},
                         {game / "Other Game", false},
                         {game / "Screenshots", false},
                         {game / "WTF", false},
                         {game / "dunmarr-launcher-backup", false},
                         {game / "dunmarr-launcher.mine.old", false},
                         {game / "dunmarr-launcher.notes.txt", false},
                     }));
}

// A short launcher name takes nothing but its own file, and without a name
// no executable goes.
TEST(Uninstall, TheLaunchersNameIsNoPrefix) {
    // The name is the shortest possible, so a comparison by prefix would also take the Wallpapers
    // folder, which begins with the same letter.
    TempDir dir;
    const fs::path game = dir / "Game";
    dir.write("Game/W", "a launcher named W");
    dir.write("Game/Wallpapers/sunset.png", "the player's");
    ASSERT_TRUE(save_state(game, LocalState{}).ok());
    auto kept = delete_game_folder(game);
    ASSERT_TRUE(kept.ok()) << kept.error().display_text();
    EXPECT_EQ(*kept, (std::vector<KeptEntry>{{game / "W", false}, {game / "Wallpapers", false}}));
    // The first call removed the state file along with its own work, and without a new one the
    // second would be refused.
    ASSERT_TRUE(save_state(game, LocalState{}).ok());
    kept = delete_game_folder(game, "W");
    ASSERT_TRUE(kept.ok()) << kept.error().display_text();
    EXPECT_EQ(*kept, (std::vector<KeptEntry>{{game / "Wallpapers", false}}));
    EXPECT_FALSE(fs::exists(game / "W"));
    EXPECT_EQ(read_bytes(game / "Wallpapers/sunset.png"), "the player's");
}

// The executable has to lie directly in the game folder, with both paths compared by real
// location: a detour through ".." or a link to the folder still matches. A folder further up, a
// subfolder, a build elsewhere or a missing folder does not.
TEST(Uninstall, OnlyTheCopyInTheGameFolderIsTheInstalledOne) {
    TempDir dir;
    const fs::path exe = dir.write("Games/DunMarr/dunmarr-launcher", "launcher");
    dir.write("build/dunmarr-launcher", "a build's own output");
    fs::create_directory_symlink(dir / "Games/DunMarr", dir / "linked");
    const struct {
        fs::path executable;
        fs::path game_dir;
        bool installed;
    } cases[] = {
        {exe, dir / "Games/DunMarr", true},
        {exe, dir / "Games/x/../DunMarr/", true},
        {exe, dir / "linked", true},
        {dir / "build/dunmarr-launcher", dir / "Games/DunMarr", false},
        {exe, dir / "Games", false},
        {dir / "Games/DunMarr/sub/dunmarr-launcher", dir / "Games/DunMarr", false},
        {exe, dir / "missing", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_installed_copy(c.executable, c.game_dir), c.installed)
            << c.executable << " in " << c.game_dir;
}

// Deleting works on the name it is given. If that name is a link, the link goes and the program it
// points to stays; given the program's own path, the program goes. A second removal of the same
// path succeeds too.
TEST(Uninstall, TheLaunchersFileIsRemovedNotWhatALinkNames) {
    TempDir dir;
    const fs::path real = dir.write("real-launcher", "#!/bin/sh\n");
    const fs::path link = dir / "Games/launcher";
    fs::create_directories(link.parent_path());
    fs::create_symlink(real, link);
    ASSERT_TRUE(remove_launcher_file(link).ok());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(real));
    ASSERT_TRUE(remove_launcher_file(real).ok());
    EXPECT_FALSE(fs::exists(real));
    EXPECT_TRUE(remove_launcher_file(real).ok()) << "missing is fine";
}
