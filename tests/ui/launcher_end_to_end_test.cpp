// The real built launcher: replacing itself with a newer published launcher,
// and installing itself from a downloads folder through the install panel.
#include <signal.h>
#include <sys/stat.h>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "core/files/state.h"
#include "core/install/install.h"
#include "core/self_update/launcher_record.h"
#include "support/fake_service.h"
#include "support/file_time.h"
#include "app/install_panel.h"
#include "app/runtime.h"
#include "app/uninstall.h"
#include "ui/launcher_window.h"
#include "support/scoped_env.h"
#include "app/startup_steps.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"
#include "support/window_fixture.h"

using namespace dunmarr;
using dunmarr::test::sha256_hex;
using namespace dunmarr::app;
using W = ui::LauncherWindow;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// A copy of the built launcher at path, runnable; or of the build that
// trusts the tests' publisher key.
void copy_launcher(const fs::path& path, const char* built = DUNMARR_LAUNCHER_PATH) {
    // copy_file does not create folders, so the parent comes first. It carries the source's
    // permission bits over, which keeps the copy runnable without a chmod.
    fs::create_directories(path.parent_path());
    fs::copy_file(built, path, fs::copy_options::overwrite_existing);
}

// The key the signed launcher trusts.
const test::TestKey& publisher() {
    // Read once, on the first call, and kept for the whole test run, so the launcher record and
    // the game manifest are signed by one and the same key.
    static const test::TestKey key = [] {
        std::ifstream in(DUNMARR_TEST_PUBLISHER_PEM, std::ios::binary);
        return test::TestKey::from_pem(
            {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }();
    return key;
}

// launcher.json of a newer launcher for both platforms, its Linux entry
// `stand_in`, signed by the publisher.
void publish_newer_launcher(test::FakeService& service, const std::string& stand_in) {
    // The served path is the entry's own path, "bin/dunmarr-launcher", under /launcher/Dunmarr/.
    // Size and hash below are computed from the same string, so record and download agree whatever
    // script a test passes in.
    service.put("/launcher/Dunmarr/bin/dunmarr-launcher", stand_in);
    const LauncherInfo info{
        "0.2.0",
        {{"linux-x64", {{"bin/dunmarr-launcher", stand_in.size(), sha256_hex(stand_in)}, ""}},
         {"windows-x64", {{"bin/DunMarr.exe", 3, sha256_hex("MZ!")}, ""}}},
        1,
        std::nullopt};
    // The signature covers the exact text that is served, so the record is turned into JSON once
    // and that one string is both published and signed. The Windows file itself is never put on
    // the service.
    const std::string record = launcher_info_json(info);
    service.put("/launcher/Dunmarr/launcher.json", record);
    service.put("/launcher/Dunmarr/launcher.json.sig",
                test::signature_document(record, {&publisher()}));
}

// A copy of the built launcher installed in dir/app, its state file beside it;
// empty when the state file could not be written.
fs::path installed_launcher(const TempDir& dir, const char* built = DUNMARR_LAUNCHER_PATH) {
    // QVERIFY returns without a value, so it cannot be used in a function that returns a path. A
    // failed save comes back as an empty path instead, and callers must check for it before
    // starting anything.
    const fs::path exe = dir / "app" / "dunmarr-launcher";
    copy_launcher(exe, built);
    return save_state(exe.parent_path(), LocalState{}).ok() ? exe : fs::path();
}

// A game manifest of the given files (path → content) served by the fake
// service, signed by the publisher (which the signed launcher asks for).
void publish_game(test::FakeService& service,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    // The JSON is put together by hand, with no escaping, so paths must hold no quotes or
    // backslashes. {"Wow.exe", "game"} becomes an entry with "size":4 and the hash of those four
    // bytes; an empty list gives "files":[], which is still a valid manifest.
    std::string list;
    for (const auto& [path, content] : files) {
        if (!list.empty()) list += ",";
        list += R"({"path":")" + path + R"(","size":)" + std::to_string(content.size()) +
                R"(,"hash":")" + sha256_hex(content) + R"("})";
        service.put("/launcher/Dunmarr/" + path, content);
    }
    // Signed only once the text is complete. A test that later puts another version.json leaves
    // this signature behind, and it no longer matches the new text.
    const std::string manifest = R"({"version":"3.3.5a","sequence":1,"files":[)" + list + "]}";
    service.put("/launcher/Dunmarr/version.json", manifest);
    service.put("/launcher/Dunmarr/version.json.sig",
                test::signature_document(manifest, {&publisher()}));
}

// The launcher's environment: the fake service, the offscreen window system,
// no game folder override, the player's own folder (its log) in `state`.
QProcessEnvironment launcher_environment(const test::FakeService& service, const fs::path& state) {
    // Starts from the test process's current environment, so variables a test has set with
    // ScopedEnv, such as HOME, reach the launcher too unless they are replaced or removed below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The launcher writes its log to dunmarr/launcher.log below this folder, which is where the
    // tests read it.
    env.insert("XDG_STATE_HOME", q(state));
    env.insert("LAUNCHER_MANIFEST_URL",
               QString::fromStdString(service.url("/launcher/Dunmarr/version.json")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A value left in the developer's shell would send the launcher to another folder. Without one
    // it works in the folder its executable is in, which is why the tests look for Wow.exe beside
    // it.
    env.remove("LAUNCHER_GAME_DIR");
    env.remove("MOCK");
    return env;
}

// The processes this test process started whose executable is path.
std::vector<pid_t> children_running(const fs::path& path) {
    // Compares against the target of /proc/<pid>/exe, which is a resolved absolute path, so the
    // given path must be absolute and free of links. Grandchildren are not found, as their parent
    // is another process.
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Process folders have names made of digits alone; this passes over others such as "self"
        // and "meminfo".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The line reads "pid (name) state ppid ...", and the name may itself hold spaces and
        // parentheses, so the fields are counted from the last ")". From "42 (a) b) S 7 1" the
        // rest is "S 7 1", giving state S and parent 7. A process that ended since the folder was
        // listed leaves an empty line and is skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid = 0;
        rest >> state >> ppid;
        std::error_code ec;
        // An unreadable link gives an empty path, which matches nothing. That covers a killed
        // child that has not been reaped yet: it still has a stat line, but its exe link can no
        // longer be read, so it does not count as running.
        if (ppid == ::getpid() && fs::read_symlink(entry.path() / "exe", ec) == path)
            found.push_back(std::stoi(name));
    }
    return found;
}

}  // namespace

// Runs the built launcher as a real process against a fake service, and drives the install and
// uninstall panels inside the test process. Each test makes its own temporary folder, so the tests
// share no files and do not depend on their order. Where a launcher is expected to keep running,
// the test polls for the effect on disk, in the log or at the service, and then kills it. Slots
// ending in _data supply the rows for the test of the same name.
class LauncherEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void selfUpdateReplacesTheRunningLauncher() {
        TempDir dir;
        test::FakeService service;
        const fs::path app = dir / "app";
        const fs::path exe = app / "dunmarr-launcher";
        copy_launcher(exe, DUNMARR_SIGNED_LAUNCHER_PATH);
        ::chmod(exe.c_str(), 0750);
        QVERIFY(save_state(app, LocalState{}).ok());
        // The game manifest is available, so the check at the end that nobody asked for it shows
        // the order of startup: the launcher replaces itself before it looks at the game.
        publish_game(service, {});
        // The stand-in new launcher records each start: arguments and working folder.
        const std::string stand_in = "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"$(pwd)\" >>\"" +
                                     (dir / "started.txt").string() + "\"\n";
        publish_newer_launcher(service, stand_in);

        QProcess launcher;
        launcher.setProcessEnvironment(launcher_environment(service, dir / "state"));
        launcher.start(q(exe), {});
        // Nobody closes this launcher: it has to end by itself after starting its replacement, or
        // the wait runs out.
        QVERIFY(launcher.waitForFinished(60000));
        const QByteArray errors = launcher.readAllStandardError();
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launcher.exitCode() == 0, errors.constData());

        QCOMPARE(read_bytes(exe), stand_in);
        struct stat st {};
        QCOMPARE(::stat(exe.c_str(), &st), 0);
        // 0750 was set before the start and is not a mode a fresh file would usually get, so
        // finding it here shows that the replacement took over the old file's mode. The mask drops
        // the file type bits.
        QCOMPARE(st.st_mode & 07777, 0750u);
        QVERIFY(!fs::exists(app / ".launcher-update"));
        QVERIFY(!fs::exists(app / ".launcher-update.part"));
        const std::string once = "--updated|" + app.string() + "\n";
        // The script may still be running when the old launcher has ended, so its line is waited
        // for. The expected line says that it was given "--updated" alone and started in the
        // launcher's own folder.
        QTRY_COMPARE_WITH_TIMEOUT(read_bytes(dir / "started.txt"), once, 5000);
        // A second start would come a little later and add a second line, which the first
        // comparison could miss. Hence the pause and the repeated check.
        QTest::qWait(300);
        QCOMPARE(read_bytes(dir / "started.txt"), once);
        // The Linux launcher must take its own platform's entry from the record and leave the
        // Windows one alone.
        QVERIFY(service.requests("/launcher/Dunmarr/bin/DunMarr.exe").empty());
        QVERIFY(service.requests("/launcher/Dunmarr/version.json").empty());
    }

    // A build that trusts no key never runs what the network names: the
    // newer launcher stays where it is, one line says why, and the game
    // update goes on.
    void aLauncherWithoutKeysDoesNotReplaceItself() {
        TempDir dir;
        test::FakeService service;
        const fs::path exe = installed_launcher(dir);
        QVERIFY(!exe.empty());
        publish_game(service, {{"Wow.exe", "game"}});
        // Running this script would create the file "ran", so its absence at the end shows that
        // the published launcher was never started.
        publish_newer_launcher(service, "#!/bin/sh\ntouch \"" + (dir / "ran").string() + "\"\n");

        QProcess launcher;
        launcher.setProcessEnvironment(launcher_environment(service, dir / "state"));
        launcher.start(q(exe), {});
        QVERIFY(launcher.waitForStarted());
        // This launcher stays open, so there is no exit to wait for. The arrival of the game file
        // shows that the game update went on.
        QTRY_COMPARE_WITH_TIMEOUT(read_bytes(dir / "app" / "Wow.exe"), std::string("game"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            read_bytes(dir / "state" / "dunmarr" / "launcher.log")
                    .find("launcher self-update: this launcher trusts no signing key") !=
                std::string::npos,
            5000);
        launcher.kill();
        launcher.waitForFinished();
        QCOMPARE(read_bytes(exe), read_bytes(DUNMARR_LAUNCHER_PATH));
        // Not even the record was asked for: with no key to check it against, the launcher gives
        // up before the first request.
        QVERIFY(service.requests("/launcher/Dunmarr/launcher.json").empty());
        QVERIFY(service.requests("/launcher/Dunmarr/bin/dunmarr-launcher").empty());
        QVERIFY(!fs::exists(dir / "ran"));
    }

    // The signed build is used and a newer launcher is published, so "--updated" is the one thing
    // that keeps it from updating again. Without that rule, a replacement that still found a newer
    // record could restart itself over and over.
    void aLauncherStartedWithUpdatedAsksForNoRecord() {
        TempDir dir;
        test::FakeService service;
        const fs::path exe = installed_launcher(dir, DUNMARR_SIGNED_LAUNCHER_PATH);
        QVERIFY(!exe.empty());
        publish_game(service, {{"Wow.exe", "game"}});
        publish_newer_launcher(service, "#!/bin/sh\n");

        QProcess launcher;
        launcher.setProcessEnvironment(launcher_environment(service, dir / "state"));
        launcher.start(q(exe), {QStringLiteral("--updated")});
        QVERIFY(launcher.waitForStarted());
        // Self-update comes before the game update, so once Wow.exe is here the moment for asking
        // for the record has passed, and the empty request list below means something.
        QTRY_COMPARE_WITH_TIMEOUT(read_bytes(dir / "app" / "Wow.exe"), std::string("game"), 30000);
        launcher.kill();
        launcher.waitForFinished();
        QVERIFY(service.requests("/launcher/Dunmarr/launcher.json").empty());
    }

    // A second start for the same game folder leaves the folder to the first
    // and ends; a launcher for another folder runs beside them. What goes
    // wrong is in the player's log, with the time.
    void oneLauncherPerGameFolder() {
        TempDir dir;
        test::FakeService service;
        const fs::path exe = installed_launcher(dir);
        QVERIFY(!exe.empty());
        publish_game(service, {{"Wow.exe", "game"}});
        // Takes the place of the manifest just published and names a file the service does not
        // have. The update therefore fails with a 404 while the launcher stays open, which gives
        // both a log line to check and a first launcher that holds the folder.
        service.put("/launcher/Dunmarr/version.json",
                    R"({"version":"3.3.5a","files":[{"path":"Missing.MPQ","size":4,"hash":")" +
                        sha256_hex("gone") + R"("}]})");
        const fs::path log = dir / "state" / "dunmarr" / "launcher.log";
        // Without a game folder the launcher works in the one it is installed in; with one, the
        // same executable works elsewhere. All launchers started here share one state folder and
        // therefore one log.
        const auto start = [&](QProcess& launcher, const std::optional<fs::path>& game) {
            auto env = launcher_environment(service, dir / "state");
            if (game) env.insert("LAUNCHER_GAME_DIR", q(*game));
            launcher.setProcessEnvironment(env);
            launcher.start(q(exe), {});
            return launcher.waitForStarted();
        };

        QProcess first;
        QVERIFY(start(first, std::nullopt));
        // Waiting for the failure also makes sure that the first launcher has the folder and has
        // fetched its manifest before the second one starts.
        QTRY_VERIFY_WITH_TIMEOUT(read_bytes(log).find("update failed: HTTP 404") != std::string::npos,
                                 30000);
        // With the multiline option ^ and $ match at every line, so the entry may stand anywhere
        // in the log, but it must fill a whole line, timestamp included.
        const QRegularExpression line(QStringLiteral(
            R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ update failed: HTTP 404 for \S+/Missing\.MPQ$)"),
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(QString::fromStdString(read_bytes(log))).hasMatch(), read_bytes(log).c_str());
        // The count so far is the baseline: it must not change while launchers for the same folder
        // come and go, and must grow by one for another folder.
        const auto runs = service.requests("/launcher/Dunmarr/version.json").size();

        QProcess second;
        QVERIFY(start(second, std::nullopt));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // It reached the first launcher (which would otherwise be named in its line).
        const QByteArray second_errors = second.readAllStandardError();
        QVERIFY2(!second_errors.contains("could not be asked"), second_errors.constData());
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(service.requests("/launcher/Dunmarr/version.json").size(), runs);

        // The same folder through a link, with another state folder (where
        // its requests to show the window cannot meet the first's): it ends
        // too, and says why.
        fs::create_directory_symlink(exe.parent_path(), dir / "link");
        // The link spells the folder differently, so comparing path texts would let this launcher
        // through. It has to be recognised as the same folder on disk.
        QProcess linked;
        {
            auto env = launcher_environment(service, dir / "other-state");
            env.insert("LAUNCHER_GAME_DIR", q(dir / "link"));
            linked.setProcessEnvironment(env);
        }
        linked.start(q(exe), {});
        QVERIFY(linked.waitForFinished(10000));
        QCOMPARE(linked.exitCode(), 0);
        const QByteArray linked_errors = linked.readAllStandardError();
        QVERIFY2(linked_errors.contains("another launcher or dunmarr-cli sync is working on"),
                 linked_errors.constData());
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(service.requests("/launcher/Dunmarr/version.json").size(), runs);

        QProcess other;
        QVERIFY(start(other, dir / "other"));
        // One more manifest request shows that this launcher got past the folder check and began
        // its own update, although the first one is still running.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("/launcher/Dunmarr/version.json").size(),
                                  runs + 1, 30000);
        QCOMPARE(other.state(), QProcess::Running);
        for (QProcess* launcher : {&first, &other}) {
            launcher->kill();
            launcher->waitForFinished();
        }
    }

    // The panel runs in the test process, while the copy it installs is started as a real launcher
    // that finishes the move and downloads the game.
    void installsFromTheDownloadsFolder() {
        TempDir dir;
        test::FakeService service;
        const fs::path home = dir / "home";
        const fs::path downloaded = home / "Downloads" / "dunmarr-launcher";
        copy_launcher(downloaded, DUNMARR_SIGNED_LAUNCHER_PATH);
        fs::create_directories(home / "Desktop");
        publish_game(service, {{"Wow.exe", "the game client"}});
        // Set in the test process itself, because the panel code runs here and the installed copy
        // inherits them. With the XDG variables unset, menu entry, icon and desktop folder fall
        // back to their usual places below this home, away from the real user's.
        ScopedEnv home_env("HOME", home.string());
        ScopedEnv data_env("XDG_DATA_HOME", std::nullopt);
        ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv desktop_env("XDG_DESKTOP_DIR", std::nullopt);
        ScopedEnv game_env("LAUNCHER_GAME_DIR", std::nullopt);
        ScopedEnv manifest_env("LAUNCHER_MANIFEST_URL",
                               service.url("/launcher/Dunmarr/version.json"));
        ScopedEnv platform_env("QT_QPA_PLATFORM", "offscreen");

        WindowFixture f;
        QVERIFY(f.window);
        QVERIFY(f.show());
        offer_installation(*f.launcher.install());
        QCOMPARE(f.panel(), W::Panel::Install);
        QCOMPARE(f.launcher.install()->installPath(), q(home / "Games" / "DunMarr"));

        // The space is deliberate: it puts the quoting of the Exec line in the menu entry to the
        // test, and differs from the folder the panel proposes.
        const fs::path folder = home / "Games" / "Dun Marr";
        std::string state_at_hand_over;
        int quits = 0;
        InstallContext context;
        context.executable = downloaded;
        // Notes the state file at the moment of the hand-over and then starts the real copy.
        // Reading it afterwards would be a race, since the running copy writes its own progress to
        // that file.
        context.start_copy = [&](const fs::path& target, const fs::path& old, const fs::path& in) {
            state_at_hand_over = read_bytes(folder / ".launcher-state.json");
            return start_installed_copy(target, old, in);
        };
        // Counts instead of quitting, because ending the application here would end the test.
        context.quit = [&] { ++quits; };
        connect(f.launcher.install(), &dunmarr::ui::InstallRegion::install, &f.launcher,
                [&] { install_launcher(*f.launcher.install(), context); });

        // The player types another folder and presses Install.
        QVERIFY(f.click("pathField"));
        // Selects the proposed folder so that the first typed character replaces it; otherwise the
        // new path would be added to the old one.
        QTest::keyClick(f.window, Qt::Key_A, Qt::ControlModifier);
        for (char c : folder.string()) QTest::keyClick(f.window, c);
        QCOMPARE(f.launcher.install()->installPath(), q(folder));
        QVERIFY(f.click("installButton"));

        // Checked without waiting, so the whole installation up to the hand-over has to happen
        // within the click.
        QCOMPARE(quits, 1);
        QCOMPARE(f.launcher.install()->installError(), W::InstallError::None);
        const fs::path installed = folder / "dunmarr-launcher";
        // An empty state was already in the new folder when the copy started, so the copy finds a
        // state file there from its first moment.
        QCOMPARE(state_at_hand_over, state_json(LocalState{}));
        const fs::path menu_entry = home / ".local/share/applications/DunMarr.desktop";
        const fs::path desktop_entry = home / "Desktop/DunMarr.desktop";
        for (const fs::path& entry : {menu_entry, desktop_entry}) {
            QVERIFY2(fs::exists(entry), entry.c_str());
            // Needs desktop-file-validate on the machine that runs the tests; without it the shell
            // returns a non-zero status and the comparison fails.
            const std::string command = "desktop-file-validate '" + entry.string() + "'";
            QCOMPARE(std::system(command.c_str()), 0);
        }
        QVERIFY(read_bytes(menu_entry).find("Exec=\"" + installed.string() + "\"\n") !=
                std::string::npos);
        QVERIFY(fs::exists(home / ".local/share/icons/hicolor/256x256/apps/DunMarr.png"));

        // The copy removes the downloaded launcher and downloads the game.
        QTRY_VERIFY_WITH_TIMEOUT(!fs::exists(downloaded), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(read_bytes(folder / "Wow.exe"), std::string("the game client"),
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(load_state(folder).manifest_version == "3.3.5a", 10000);
        // The signed copy looked for a newer launcher once, found no record published, and went on
        // to the game.
        QCOMPARE(service.requests("/launcher/Dunmarr/launcher.json").size(), size_t(1));

        const auto copies = children_running(installed);
        QCOMPARE(copies.size(), size_t(1));
        ::kill(copies.front(), SIGKILL);
        // Waits until the copy is really gone, so that no running launcher is still using the
        // folder when the uninstall begins.
        QTRY_VERIFY_WITH_TIMEOUT(children_running(installed).empty(), 10000);

        // The system's quiet uninstall command: the launcher and its shortcuts
        // go, the game stays.
        QProcess uninstall;
        // HOME still points to the temporary home and is passed on, which is how the uninstall
        // finds the shortcuts made above.
        uninstall.setProcessEnvironment(launcher_environment(service, dir / "state"));
        uninstall.start(q(installed), {"--uninstall", "--quiet"});
        QVERIFY(uninstall.waitForFinished(30000));
        QVERIFY2(uninstall.exitCode() == 0, uninstall.readAllStandardError().constData());
        QVERIFY(!fs::exists(installed));
        for (const fs::path& gone : {menu_entry, desktop_entry,
                                     home / ".local/share/icons/hicolor/256x256/apps/DunMarr.png"})
            QVERIFY2(!fs::exists(gone), gone.c_str());
        QCOMPARE(read_bytes(folder / "Wow.exe"), std::string("the game client"));
    }

    // The uninstall panel as "--uninstall" opens it: the game folder goes
    // only when the player ticks it, and a folder that is not a game folder
    // is never deleted. The panel ends with what went and what stayed, or
    // why, and waits for the player to close it.
    void uninstallPanelRemovesWhatThePlayerChose() {
        QFETCH(bool, tick);
        QFETCH(bool, game_folder);
        QFETCH(bool, elsewhere);
        QFETCH(bool, players_file);
        QFETCH(QString, summary);
        TempDir dir;
        const fs::path game = dir / "Games/DunMarr";
        // A launcher run with LAUNCHER_GAME_DIR from a build's own output is
        // not the game folder's, and stays.
        const fs::path exe = elsewhere
                                 ? dir.write("build/dunmarr-launcher", "the launcher")
                                 : dir.write("Games/DunMarr/dunmarr-launcher", "the launcher");
        const fs::path game_client = dir.write("Games/DunMarr/Wow.exe", "the game client");
        // The name begins like the launcher's own file, so a removal that went by prefix would
        // take it along. It belongs to the player and has to survive in every row that creates it.
        const fs::path notes = game / "dunmarr-launcher.notes.txt";
        if (players_file) dir.write("Games/DunMarr/dunmarr-launcher.notes.txt", "the player's");
        LocalState state;
        // Matches the file on disk: "the game client" is 15 bytes, and the time is read from the
        // file just written. Without the saved state, the folder counts as not being a game
        // folder.
        state.files["Wow.exe"] = {"", 15, modified_ns(game_client)};
        if (game_folder) QVERIFY(save_state(game, state).ok());
        // Shortcuts go to folders inside the temporary one, so neither making nor removing them
        // touches the real desktop.
        const platform::ShortcutFolders folders{platform::ShortcutKind::DesktopEntry,
                                                dir / "applications", dir / "Desktop", dir / "icons"};
        const auto written = create_shortcuts(shortcut_name("DunMarr"), exe, folders, shortcut_icon());
        QVERIFY(written.ok());

        WindowFixture f;
        QVERIFY(f.window);
        QVERIFY(f.show());
        show_game_folder(*f.launcher.install(), game);
        f.launcher.setLogAvailable(true);
        // Held in an optional so that it can be ended by hand further down, before the files are
        // checked and while the window still exists.
        std::optional<Runtime> runtime(std::in_place);
        offer_uninstall(
            *f.launcher.uninstall(), *runtime,
            {.game_dir = game, .executable = exe, .shortcut_folders = [&] { return folders; }});
        QCOMPARE(f.panel(), W::Panel::Uninstall);
        // Linux keeps no list of installed programs for the question to name.
        QCOMPARE(f.launcher.uninstall()->programList(), false);
        QCOMPARE(f.text("uninstallQuestion"),
                 QStringLiteral("Remove the DunMarr launcher and its shortcuts?"));
        QCOMPARE(f.text("uninstallFolder"), q(game));
        QVERIFY(!f.launcher.uninstall()->deleteGameFolder());
        if (tick) QVERIFY(f.click("deleteGameFolderCheck"));
        QCOMPARE(f.launcher.uninstall()->deleteGameFolder(), tick);
        QVERIFY(f.click("uninstallButton"));

        // False in a single case: the player ticked the box but the folder has no state file. That
        // row ends as Failed; leaving the folder unticked is a complete success even without a
        // record.
        const bool whole = game_folder || !tick;
        QTRY_COMPARE_WITH_TIMEOUT(f.launcher.uninstall()->uninstallState(),
                                  whole ? W::UninstallState::Done : W::UninstallState::Failed,
                                  10000);
        QCOMPARE(f.text("uninstallStatus"), summary);
        // The log names what stayed, or what could not go.
        QCOMPARE(f.item("uninstallLogLink")->isVisible(), !whole || (tick && players_file));
        QCOMPARE(f.item("cancelUninstallButton")->property("label").toString(),
                 QStringLiteral("Close"));
        runtime.reset();
        QCOMPARE(fs::exists(exe), elsewhere);
        // Holds in every row, the failed one included: refusing to delete the folder does not keep
        // the shortcuts from going.
        for (const fs::path& shortcut : *written) QVERIFY2(!fs::exists(shortcut), shortcut.c_str());
        // The two checks differ on the player's file. With the box ticked and a saved state,
        // Wow.exe goes either way, but the folder itself goes only if notes are not in it.
        QCOMPARE(fs::exists(game / "Wow.exe"), !(tick && game_folder));
        QCOMPARE(fs::exists(game), !(tick && game_folder && !players_file));
        if (players_file) QCOMPARE(read_bytes(notes), std::string("the player's"));
        // Close ends the launcher; nothing asks again.
        bool closed = false;
        connect(&f.launcher, &W::closeWindow, this, [&] { closed = true; });
        QVERIFY(f.click("cancelUninstallButton"));
        QVERIFY(closed);
    }
    // Qt Test finds this by its name and runs the test once per row. Column names and types must
    // match the QFETCH lines, and the summaries must match the panel's text to the letter.
    void uninstallPanelRemovesWhatThePlayerChose_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("game_folder");
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<bool>("players_file");
        QTest::addColumn<QString>("summary");
        const QString removed = QStringLiteral("The launcher is removed. ");
        const QString players_files = QStringLiteral(
            "The game's files are deleted; the game folder stays with your own files in it (the "
            "log names them).");
        QTest::newRow("the launcher only")
            << false << true << false << true << removed + "The game folder stays as it was.";
        QTest::newRow("the game folder too")
            << true << true << false << true << removed + players_files;
        QTest::newRow("the whole game folder")
            << true << true << false << false << removed + "The game folder is deleted.";
        QTest::newRow("not a game folder")
            << true << false << false << true
            << "Some files could not be removed. The log names them. The game folder stays as it "
               "was: it holds no record of the game's files, so it may not be a game folder.";
        QTest::newRow("a launcher run from elsewhere")
            << true << true << true << true << removed + players_files;
    }

    // Only the copy installed in its game folder offers to uninstall itself:
    // one run from elsewhere (LAUNCHER_GAME_DIR) shows no Uninstall link.
    void uninstallIsOfferedByTheInstalledCopyAlone() {
        QFETCH(bool, elsewhere);
        TempDir dir;
        const fs::path game = dir / "Games/DunMarr";
        const fs::path exe = elsewhere
                                 ? dir.write("build/dunmarr-launcher", "the launcher")
                                 : dir.write("Games/DunMarr/dunmarr-launcher", "the launcher");
        fs::create_directories(game);
        QVERIFY(save_state(game, LocalState{}).ok());
        // Filled in by hand as startup would: game_dir_given stands for a folder set through
        // LAUNCHER_GAME_DIR, which goes together with an executable outside that folder.
        LauncherConfig config;
        config.game_dir = game;
        config.game_dir_given = elsewhere;
        config.executable = exe;
        QCOMPARE(offers_uninstall(config), !elsewhere);

        WindowFixture f;
        QVERIFY(f.window);
        f.launcher.setSettingsAvailable(true);
        f.launcher.setUninstallAvailable(offers_uninstall(config));
        f.openPanel(W::Panel::Settings);
        QVERIFY(f.show());
        // The link exists in both rows and only its visibility differs. An item counts as visible
        // only if its parents are, so the settings panel is opened and the window shown first.
        QVERIFY(f.item("uninstallLink"));
        QCOMPARE(f.item("uninstallLink")->isVisible(), !elsewhere);
        // Without a known executable nothing can be uninstalled, so the offer goes in the
        // installed row too.
        config.executable.reset();
        QVERIFY(!offers_uninstall(config));
    }
    void uninstallIsOfferedByTheInstalledCopyAlone_data() {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("installed") << false;
        QTest::newRow("run from elsewhere") << true;
    }
};

// Supplies main, with the application object the window tests need. The .moc file is included
// because a class with Q_OBJECT is declared in this .cpp file, not in a header.
QTEST_MAIN(LauncherEndToEndTest)
#include "launcher_end_to_end_test.moc"
