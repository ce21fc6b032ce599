/*
 * Checks what the launcher window works out from the values written into it: the status sentence,
 * whether Play is offered, whether there are pages, and the install error text. Most tests write
 * through the launcher's status, feeds and install objects and then read the results by name
 * through WindowFixture. Two tests use a bare launcher object instead, for its starting values,
 * enum numbers and change signals. The rule tests are table driven: Qt Test runs a _data slot
 * first and then calls the slot of the same name once per row. Each call builds its own objects,
 * so no state passes from row to row.
 */
#include <QtTest>

#include "support/window_fixture.h"

// Refers to the statically linked QML plugin by name. Without a reference the linker may drop it,
// and importing the module would then fail at run time.
Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

using W = dunmarr::ui::LauncherWindow;

class WindowContractTest : public QObject {
    Q_OBJECT

private slots:
    // QVERIFY leaves the slot when it fails, so a window that could not be created is reported
    // there and not dereferenced below.
    void windowShape() {
        WindowFixture f;
        QVERIFY(f.window);
        QCOMPARE(f.window->width(), 760);
        QCOMPARE(f.window->height(), 475);
        QCOMPARE(f.window->title(), QStringLiteral("DUNMARR"));
        QVERIFY(f.window->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(f.panel(), W::Panel::None);
    }

    // Reads the values of an object nothing has written to. The other tests lean on them, for
    // example on Starting being the phase before any write.
    void initialValues() {
        W w;
        QCOMPARE(w.status()->phase(), W::Phase::Starting);
        QCOMPARE(w.status()->updateFailure(), W::UpdateFailure::Connection);
        // Minus one means the count is not known, which is different from zero players.
        QCOMPARE(w.feeds()->onlineCount(), -1);
        QCOMPARE(w.install()->createShortcuts(), true);
        // Compares the raw numbers, so inserting or reordering enumerators in a way that shifts
        // one of these fails here, although code that uses the names would still compile.
        QCOMPARE(int(W::Phase::Failed), 8);
        QCOMPARE(int(W::Panel::Licenses), 5);
        QCOMPARE(int(W::LaunchFailure::ExitedEarly), 4);
    }

    // Starting is already the default, so the first write gives 0 signals. The first Downloading
    // is a change and the second is not, which leaves the count at 1.
    void writingAnEqualValueNotifiesNothing() {
        W w;
        QSignalSpy spy(w.status(), &dunmarr::ui::StatusRegion::phaseChanged);
        w.status()->setPhase(W::Phase::Starting);
        QCOMPARE(spy.count(), 0);
        w.status()->setPhase(W::Phase::Downloading);
        w.status()->setPhase(W::Phase::Downloading);
        QCOMPARE(spy.count(), 1);
    }

    // The << values of a row must follow the order and types of these columns. For the status
    // column Qt Test turns the char literals into QString as UTF-8, which the dashes, dots and
    // ellipses depend on.
    void statusRule_data() {
        QTest::addColumn<bool>("launching");
        QTest::addColumn<W::LaunchFailure>("launchError");
        QTest::addColumn<W::CacheResult>("cache");
        QTest::addColumn<W::Phase>("phase");
        QTest::addColumn<W::UpdateFailure>("failure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canPlay");

        using P = W::Phase;
        using L = W::LaunchFailure;
        using C = W::CacheResult;
        using F = W::UpdateFailure;
        QTest::newRow("starting") << false << L::None << C::None << P::Starting << F::Connection << "Starting…" << false;
        QTest::newRow("updating-launcher") << false << L::None << C::None << P::UpdatingLauncher << F::Connection << "Updating the launcher…" << false;
        QTest::newRow("checking-updates") << false << L::None << C::None << P::CheckingUpdates << F::Connection << "Checking for updates…" << false;
        QTest::newRow("checking-files") << false << L::None << C::None << P::CheckingFiles << F::Connection << "Checking files… 4/9" << false;
        // The 4/9, the sizes and the file name come from the fixed values that statusRule writes
        // for each row, not from the table.
        QTest::newRow("downloading") << false << L::None << C::None << P::Downloading << F::Connection
                                     << "Downloading 4/9  (148.2 MB / 311.0 MB)  ·  patch-A.MPQ" << false;
        // Same phase as the row above. Only the row's name differs, and statusRule sets the
        // repairing flag by that name, so renaming the row changes what it tests.
        QTest::newRow("repairing") << false << L::None << C::None << P::Downloading << F::Connection
                                   << "Repairing 4/9  (148.2 MB / 311.0 MB)  ·  patch-A.MPQ" << false;
        QTest::newRow("paused") << false << L::None << C::None << P::Paused << F::Connection << "Paused — 148.2 MB of 311.0 MB downloaded." << false;
        // UpToDate and Updated are the phases in which this table offers Play.
        QTest::newRow("up-to-date") << false << L::None << C::None << P::UpToDate << F::Connection << "Up to date — ready to play." << true;
        QTest::newRow("updated") << false << L::None << C::None << P::Updated << F::Connection << "Updated to 3.3.5a-7 — ready to play." << true;
        QTest::newRow("failed connection") << false << L::None << C::None << P::Failed << F::Connection << "Could not update. Check your connection and try again." << false;
        QTest::newRow("failed missing") << false << L::None << C::None << P::Failed << F::MissingFile << "The update server is missing a file. Try again later." << false;
        QTest::newRow("failed write") << false << L::None << C::None << P::Failed << F::WriteFailed << "Could not write to the game folder. Close the game and try again." << false;
        QTest::newRow("failed file in use") << false << L::None << C::None << P::Failed << F::FileInUse << "Another program is using common.MPQ. Close it and try again." << false;
        QTest::newRow("failed list") << false << L::None << C::None << P::Failed << F::BadFileList << "The update server sent an invalid file list. Try again later." << false;
        QTest::newRow("failed disk space") << false << L::None << C::None << P::Failed << F::DiskSpace << "Not enough disk space: 1.5 GB more needed." << false;
        QTest::newRow("failed not signed") << false << L::None << C::None << P::Failed << F::NotSigned << "The update server sent a file list that is not signed by DunMarr. Nothing was changed." << false;
        QTest::newRow("failed rollback") << false << L::None << C::None << P::Failed << F::Rollback << "The update server sent an older file list than this game folder has. Nothing was changed." << false;
        QTest::newRow("failed expired") << false << L::None << C::None << P::Failed << F::Expired << "The update server sent an expired file list. Check your computer's date. Nothing was changed." << false;
        // A number outside the enum gets the wording of Failed. The cause is MissingFile and not
        // the default Connection, so the row also shows that the cause is still looked at.
        QTest::newRow("unknown phase is failed") << false << L::None << C::None << P(42) << F::MissingFile << "The update server is missing a file. Try again later." << false;
        // A launch error, a cache result and a ready phase are all present, and launching wins
        // over them. It also takes Play away, though UpToDate alone would allow it.
        QTest::newRow("launching beats all") << true << L::StartFailed << C::Cleared << P::UpToDate << F::Connection << "Starting Wow.exe…" << false;
        // A launch error replaces both the cache result and the phase's sentence, but Play still
        // follows the phase, so the player can try again.
        QTest::newRow("exe missing") << false << L::ExeMissing << C::Cleared << P::UpToDate << F::Connection << "Wow.exe is missing from the game folder. Use Check files in the tools." << true;
        // The counterpart of the row above: the error is shown during a download too, while Play
        // stays off because of the phase.
        QTest::newRow("wine missing") << false << L::WineMissing << C::None << P::Downloading << F::Connection << "The game needs Wine. Install it from your distribution's packages and try again." << false;
        QTest::newRow("start failed") << false << L::StartFailed << C::None << P::UpToDate << F::Connection << "Could not start Wow.exe." << true;
        QTest::newRow("exited early") << false << L::ExitedEarly << C::None << P::UpToDate << F::Connection << "Wow.exe closed right after starting. Try Check files in the tools." << true;
        QTest::newRow("cache cleared when ready") << false << L::None << C::Cleared << P::UpToDate << F::Connection << "Cache cleared." << true;
        QTest::newRow("cache failed when updated") << false << L::None << C::Failed << P::Updated << F::Connection << "Could not clear the cache. Close the game and try again." << true;
        // The cache result is shown in the ready phases only; here the download line keeps its
        // place.
        QTest::newRow("cache hidden during a run") << false << L::None << C::Cleared << P::Downloading << F::Connection
                                                   << "Downloading 4/9  (148.2 MB / 311.0 MB)  ·  patch-A.MPQ" << false;
    }

    // Fills in the details for each row, whether or not its sentence uses them, so a sentence that
    // picks up the wrong detail shows in the comparison.
    void statusRule() {
        QFETCH(bool, launching);
        QFETCH(W::LaunchFailure, launchError);
        QFETCH(W::CacheResult, cache);
        QFETCH(W::Phase, phase);
        QFETCH(W::UpdateFailure, failure);
        QFETCH(QString, status);
        QFETCH(bool, canPlay);

        WindowFixture f;
        QVERIFY(f.window);
        auto& w = f.launcher;
        w.setGameExeName(QStringLiteral("Wow.exe"));
        w.status()->setFileIndex(4);
        w.status()->setFileCount(9);
        w.status()->setDownloadedSize(QStringLiteral("148.2 MB"));
        w.status()->setTotalSize(QStringLiteral("311.0 MB"));
        w.status()->setCurrentFile(QStringLiteral("patch-A.MPQ"));
        w.status()->setRepairing(QByteArray(QTest::currentDataTag()) == "repairing");
        w.status()->setNewVersion(QStringLiteral("3.3.5a-7"));
        w.status()->setSpaceNeeded(QStringLiteral("1.5 GB"));
        w.status()->setHeldFile(QStringLiteral("common.MPQ"));
        w.status()->setLaunching(launching);
        w.status()->setLaunchError(launchError);
        w.status()->setCacheResult(cache);
        w.status()->setPhase(phase);
        // The cause is written after the phase here and before it in offlinePlay, so the sentence
        // has to follow later writes and not be settled when the phase changes.
        w.status()->setUpdateFailure(failure);

        QCOMPARE(f.get("statusText").toString(), status);
        QCOMPARE(f.get("canPlay").toBool(), canPlay);
        // Reads the button itself as well, since canPlay could be right while the button is not
        // tied to it.
        QCOMPARE(f.find("playButton")->property("enabled").toBool(), canPlay);
    }

    // A failed run with a release the folder holds whole offers Play, with the
    // failure's cause; without one, or while the game starts, it does not.
    void offlinePlay_data() {
        QTest::addColumn<W::Phase>("phase");
        QTest::addColumn<W::UpdateFailure>("failure");
        QTest::addColumn<QString>("offline");
        QTest::addColumn<bool>("launching");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canPlay");
        using P = W::Phase;
        using F = W::UpdateFailure;
        QTest::newRow("unreachable") << P::Failed << F::Connection << "3.3.5a-7" << false
                                     << "Could not reach the update server. You can still play version 3.3.5a-7 as installed." << true;
        QTest::newRow("server error") << P::Failed << F::ServerError << "3.3.5a-7" << false
                                      << "The update server is not working right now. You can still play version 3.3.5a-7 as installed." << true;
        // With a playable release, a missing file reads the same as a server error. Without one,
        // statusRule expects a sentence of its own for it.
        QTest::newRow("manifest missing") << P::Failed << F::MissingFile << "3.3.5a-7" << false
                                          << "The update server is not working right now. You can still play version 3.3.5a-7 as installed." << true;
        // An empty version means there is no release to fall back on, so the plain failure
        // sentence returns and Play is off.
        QTest::newRow("no release") << P::Failed << F::Connection << "" << false
                                    << "Could not update. Check your connection and try again." << false;
        QTest::newRow("starting the game") << P::Failed << F::Connection << "3.3.5a-7" << true
                                           << "Starting Wow.exe…" << false;
        // The version is still set, but once the phase has left Failed it changes neither the
        // sentence nor Play.
        QTest::newRow("a new run") << P::CheckingUpdates << F::Connection << "3.3.5a-7" << false
                                   << "Checking for updates…" << false;
    }

    void offlinePlay() {
        QFETCH(W::Phase, phase);
        QFETCH(W::UpdateFailure, failure);
        QFETCH(QString, offline);
        QFETCH(bool, launching);
        QFETCH(QString, status);
        QFETCH(bool, canPlay);
        WindowFixture f;
        QVERIFY(f.window);
        f.launcher.setGameExeName(QStringLiteral("Wow.exe"));
        f.launcher.status()->setUpdateFailure(failure);
        f.launcher.status()->setOfflineVersion(offline);
        f.launcher.status()->setLaunching(launching);
        f.launcher.status()->setPhase(phase);
        QCOMPARE(f.get("statusText").toString(), status);
        QCOMPARE(f.get("canPlay").toBool(), canPlay);
        QCOMPARE(f.find("playButton")->property("enabled").toBool(), canPlay);
    }

    // One filled source is enough for pages. Each is filled while the other two are empty, so a
    // true result can only come from that one.
    void hasPagesFollowsTheLists() {
        WindowFixture f;
        QVERIFY(f.window);
        QCOMPARE(f.get("hasPages").toBool(), false);
        f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://example.invalid/invite"));
        QCOMPARE(f.get("hasPages").toBool(), true);
        f.launcher.feeds()->setCommunityUrl({});
        f.launcher.feeds()->setNews({QVariantMap{{"title", "t"}, {"date", "d"}, {"body", "b"}}});
        QCOMPARE(f.get("hasPages").toBool(), true);
        f.launcher.feeds()->setNews({});
        f.launcher.feeds()->setVoteSites({QVariantMap{{"name", "n"}, {"url", "u"}}});
        QCOMPARE(f.get("hasPages").toBool(), true);
        f.launcher.feeds()->setVoteSites({});
        QCOMPARE(f.get("hasPages").toBool(), false);
    }

    void installErrorText() {
        WindowFixture f;
        QVERIFY(f.window);
        QCOMPARE(f.get("installErrorText").toString(), QString());
        // The example path becomes part of the NotAbsolute sentence, so it is set before that
        // error is read.
        f.launcher.install()->setExamplePath(QStringLiteral("/home/ada/Games/DunMarr"));
        f.launcher.install()->setInstallError(W::InstallError::NotAbsolute);
        QCOMPARE(f.get("installErrorText").toString(), QStringLiteral("Enter a full path, e.g. /home/ada/Games/DunMarr."));
        // Goes from one error straight to another: the text must be replaced, and the example
        // path, though still set, must not appear in it.
        f.launcher.install()->setInstallError(W::InstallError::NoPermission);
        QCOMPARE(f.get("installErrorText").toString(), QStringLiteral("No permission to write to this folder. Choose another one."));
    }
};

// Supplies main() with the application object the window needs. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(WindowContractTest)
#include "window_contract_test.moc"
