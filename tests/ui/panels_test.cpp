// The overlay panels: the panel graph, what each control raises, and that the
// header cannot be reached while a panel is open.
#include <QtTest>

#include "app/uninstall.h"
#include "app/window_assets.h"
#include "app/window_controls.h"
#include "support/window_fixture.h"

// Drives the launcher window through simulated clicks and key presses and checks the open panel,
// the signals raised and the text and layout on screen. A test builds its own WindowFixture, fills
// the launcher with the state it needs, opens a panel and then acts, so tests share no state.
// Slots ending in _data give the rows, and Qt Test runs the slot of the same name once per row.
// Checks on layout or on effects that come through the event loop settle or poll first; the others
// read the result straight after the action.
Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

using W = dunmarr::ui::LauncherWindow;
Q_DECLARE_METATYPE(W::Panel)

class PanelsTest : public QObject {
    Q_OBJECT

    static void prepare(WindowFixture& f) {
        // A non-empty label is what makes the clear cache action exist;
        // toolsWithoutCacheLabelHasNoClearCache shows the tools without it.
        f.launcher.setCacheFolderLabel(QStringLiteral("Cache/"));
        // The install button is disabled while the path is empty, so the install row of panelGraph
        // needs this. The tools panel also shows this path as its folder line, which
        // openFailureIsSaidWhereThePlayerAsked compares literally.
        f.launcher.install()->setInstallPath(QStringLiteral("/home/ada/Games/DunMarr"));
        f.launcher.setLauncherVersion(QStringLiteral("0.1.0"));
        f.launcher.setLicenseParagraphs(
            {QVariantMap{{"text", "MIT"}, {"heading", true}},
             QVariantMap{{"text", "Permission is hereby granted"}, {"heading", false}}});
        f.launcher.setSettingsAvailable(true);
        f.launcher.setUninstallAvailable(true);
        f.launcher.setLogAvailable(true);
    }

  private slots:
    // One row is one edge of the graph: open "from", click "control", expect "to". Where both
    // panels are the same, the click must leave the panel open and only raise its signal. An empty
    // last column means that none of the recorded signals may be raised.
    void panelGraph_data() {
        QTest::addColumn<W::Panel>("from");
        QTest::addColumn<QString>("control");
        QTest::addColumn<W::Panel>("to");
        QTest::addColumn<QString>("raises");  // callback raised, if any
        using P = W::Panel;
        QTest::newRow("header tools") << P::None << "toolsButton" << P::Tools << "";
        QTest::newRow("tools clear cache") << P::Tools << "clearCacheAction" << P::ClearCache << "";
        QTest::newRow("tools check files")
            << P::Tools << "checkFilesAction" << P::None << "checkFiles";
        QTest::newRow("tools open folder")
            << P::Tools << "openGameFolderAction" << P::Tools << "openGameFolder";
        QTest::newRow("tools about") << P::Tools << "aboutLink" << P::About << "";
        QTest::newRow("tools close") << P::Tools << "closeToolsButton" << P::None << "";
        QTest::newRow("tools settings") << P::Tools << "settingsAction" << P::Settings << "";
        QTest::newRow("settings close") << P::Settings << "closeSettingsButton" << P::Tools << "";
        QTest::newRow("settings log") << P::Settings << "settingsLogLink" << P::Settings << "openLog";
        QTest::newRow("settings uninstall")
            << P::Settings << "uninstallLink" << P::Settings << "startUninstall";
        QTest::newRow("clear cache cancel")
            << P::ClearCache << "cancelClearButton" << P::Tools << "";
        QTest::newRow("clear cache delete")
            << P::ClearCache << "deleteButton" << P::None << "clearCache";
        QTest::newRow("about licenses") << P::About << "licensesButton" << P::Licenses << "";
        QTest::newRow("about close") << P::About << "closeAboutButton" << P::Tools << "";
        QTest::newRow("licenses close") << P::Licenses << "closeLicensesButton" << P::About << "";
        QTest::newRow("install browse")
            << P::Install << "browseButton" << P::Install << "browseFolder";
        QTest::newRow("install install")
            << P::Install << "installButton" << P::Install << "install";
        // Cancel only asks for the window to be closed. Nothing in this test acts on closeWindow,
        // so the install panel is still the open one afterwards.
        QTest::newRow("install cancel")
            << P::Install << "cancelInstallButton" << P::Install << "closeWindow";
    }
    void panelGraph() {
        QFETCH(W::Panel, from);
        QFETCH(QString, control);
        QFETCH(W::Panel, to);
        QFETCH(QString, raises);
        WindowFixture f;
        QVERIFY(f.window);
        prepare(f);
        QVERIFY(f.show());
        f.openPanel(from);

        // Record every callback, with the panel as it stood when it was raised.
        QStringList raised;
        // Keeps the order of closing and raising, which the end state cannot show. For "clear
        // cache delete" the panel ends as None either way, but this must hold ClearCache, the
        // panel at the moment of the signal. It starts as "from" and changes only when a signal
        // arrives.
        W::Panel panelWhenRaised = from;
        const auto record = [&](const char* name) {
            // The name is captured by value because it is a parameter of the outer lambda and is
            // gone once record returns. The list, the panel and the fixture are locals of the test
            // and can be captured by reference.
            return [&, name] {
                raised << QString::fromLatin1(name);
                panelWhenRaised = f.panel();
            };
        };
        connect(&f.launcher, &W::checkFiles, this, record("checkFiles"));
        connect(&f.launcher, &W::clearCache, this, record("clearCache"));
        connect(&f.launcher, &W::openGameFolder, this, record("openGameFolder"));
        connect(f.launcher.install(), &dunmarr::ui::InstallRegion::browseFolder, this, record("browseFolder"));
        connect(f.launcher.install(), &dunmarr::ui::InstallRegion::install, this, record("install"));
        connect(&f.launcher, &W::closeWindow, this, record("closeWindow"));
        // No row expects minimizeWindow or dragWindow. They are recorded so that a click that
        // falls through to the header makes the list differ and the row fail.
        connect(&f.launcher, &W::minimizeWindow, this, record("minimizeWindow"));
        connect(&f.launcher, &W::dragWindow, this, record("dragWindow"));
        connect(&f.launcher, &W::openLog, this, record("openLog"));
        connect(&f.launcher, &W::startUninstall, this, record("startUninstall"));

        // The temporary byte array lives until the end of this full expression, so the pointer
        // stays valid during the click. The control's name is the failure message, as a control
        // that is not found says little by itself.
        QVERIFY2(f.click(control.toLatin1().constData()), qPrintable(control));
        // Read with no waiting, so the panel has to change within the click itself.
        QCOMPARE(f.panel(), to);
        // The whole list is compared: a signal raised twice, or a second one beside the expected
        // one, fails the row.
        QCOMPARE(raised, raises.isEmpty() ? QStringList{} : QStringList{raises});
        // Check files closes the panel before the run starts; Delete raises before closing.
        if (raises == u"checkFiles") QCOMPARE(panelWhenRaised, W::Panel::None);
        if (raises == u"clearCache") QCOMPARE(panelWhenRaised, W::Panel::ClearCache);
    }

    void headerIsOutOfReachWhilePanelIsOpen_data() {
        QTest::addColumn<W::Panel>("panel");
        // The row names come from the enum's own keys, so a failure names the panel. A panel added
        // to the enum is not tested here until it is added to this list.
        for (auto p : {W::Panel::Install, W::Panel::Tools, W::Panel::ClearCache, W::Panel::About,
                       W::Panel::Licenses, W::Panel::Settings})
            QTest::newRow(QMetaEnum::fromType<W::Panel>().valueToKey(int(p))) << p;
    }
    void headerIsOutOfReachWhilePanelIsOpen() {
        QFETCH(W::Panel, panel);
        WindowFixture f;
        QVERIFY(f.window);
        prepare(f);
        QVERIFY(f.show());
        // The positions are taken before the panel opens, so that the clicks land where the
        // buttons sit in the uncovered header.
        const QPoint tools = f.centreOf("toolsButton"), minimize = f.centreOf("minimizeButton"),
                     close = f.centreOf("closeButton");
        f.openPanel(panel);
        QSignalSpy drag(&f.launcher, &W::dragWindow);
        QSignalSpy min(&f.launcher, &W::minimizeWindow);
        QSignalSpy quit(&f.launcher, &W::closeWindow);
        // The point 200, 20 is the header's drag area, where headerWithoutPanel gets a dragWindow
        // signal from the same click. The tools button has no spy; a click that reached it would
        // have to show in the panel comparison below.
        for (QPoint p : {tools, minimize, close, QPoint(200, 20), QPoint(100, 120)}) f.clickAt(p);
        QCOMPARE(drag.count(), 0);
        QCOMPARE(min.count(), 0);
        QCOMPARE(quit.count(), 0);
        QCOMPARE(f.panel(), panel);
    }

    // The program only offers the install form and the uninstall; the window
    // opens their panels, also for an offer made before it was loaded, and
    // closes the install panel once the offer is withdrawn (installed in place).
    void theWindowOpensWhatTheProgramOffers() {
        WindowFixture f;
        QVERIFY(f.show());
        // The test never opens the panel itself. Setting the offer is the only cause, and the
        // panel must follow at once.
        f.launcher.install()->setOffered(true);
        QCOMPARE(f.panel(), W::Panel::Install);
        QVERIFY(f.has("installPanel"));
        f.launcher.install()->setOffered(false);
        QCOMPARE(f.panel(), W::Panel::None);
        f.launcher.uninstall()->setOffered(true);
        QCOMPARE(f.panel(), W::Panel::Uninstall);
        QVERIFY(f.has("uninstallPanel"));

        // The offer is made while no window exists to hear the change, so the window has to read
        // the current state as it loads. The launcher is declared before the engine and is
        // therefore destroyed after it, which keeps it alive for as long as the loaded window can
        // refer to it.
        W launcher;
        launcher.uninstall()->setOffered(true);
        QQmlApplicationEngine engine;
        QQuickWindow* window = dunmarr::app::load_window(engine, launcher);
        QVERIFY(window);
        QCOMPARE(dunmarr::app::open_panel(*window), W::Panel::Uninstall);
    }

    // The counterpart of headerIsOutOfReachWhilePanelIsOpen: the same controls do raise their
    // signals when no panel is open, so the zero counts there come from the panel and not from
    // clicks that miss.
    void headerWithoutPanel() {
        WindowFixture f;
        QVERIFY(f.show());
        QSignalSpy drag(&f.launcher, &W::dragWindow);
        QSignalSpy min(&f.launcher, &W::minimizeWindow);
        QSignalSpy quit(&f.launcher, &W::closeWindow);
        QVERIFY(f.click("minimizeButton"));
        QVERIFY(f.click("closeButton"));
        QCOMPARE(drag.count(), 0);  // a press on a button is not a drag
        f.clickAt(QPoint(200, 20));
        QCOMPARE(min.count(), 1);
        QCOMPARE(quit.count(), 1);
        // A click is a press and a release, and the two together must give one drag. The signal
        // carries the place of the press, here 200 and 20, as its two arguments.
        QCOMPARE(drag.count(), 1);
        QCOMPARE(drag.at(0).at(0).toDouble(), 200.0);
        QCOMPARE(drag.at(0).at(1).toDouble(), 20.0);
    }

    // The system's move loop takes the real release; the header must not stay pressed.
    void dragPressEndsWithoutARealRelease() {
        WindowFixture f;
        QVERIFY(f.show());
        // The real window controls are connected here so that dragWindow is handled and not just
        // counted.
        dunmarr::app::connect_window_controls(f.launcher, *f.window);
        QSignalSpy drag(&f.launcher, &W::dragWindow);
        // Only the press is sent. Sending the release too would clear the pressed state by itself
        // and the test would prove nothing.
        QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(200, 20));
        QCOMPARE(drag.count(), 1);
        // Polled, because the pressed state may be cleared only when the event loop next runs.
        QTRY_VERIFY(!f.item("dragArea")->property("pressed").toBool());
    }

    void toolsWithoutCacheLabelHasNoClearCache() {
        WindowFixture f;
        QVERIFY(f.window);
        // The fixture is used without prepare, which would set the label this test needs to be
        // missing.
        f.openPanel(W::Panel::Tools);
        QVERIFY(f.has("checkFilesAction"));
        QVERIFY(!f.has("clearCacheAction"));
        f.launcher.setCacheFolderLabel(QStringLiteral("Cache/"));
        // The panel stays open while the label arrives, so the action has to appear in a panel
        // that is already built.
        QVERIFY(f.has("clearCacheAction"));
    }

    void panelsExistOnlyWhileOpen() {
        WindowFixture f;
        QVERIFY(f.window);
        const char* names[] = {"installPanel", "toolsPanel", "clearCachePanel", "aboutPanel",
                               "licensesPanel"};
        // Runs parallel to the names above: entry i of one belongs to entry i of the other. A
        // panel added here needs its name at the same place and the bound 5 raised in both loops.
        const W::Panel panels[] = {W::Panel::Install, W::Panel::Tools, W::Panel::ClearCache,
                                   W::Panel::About, W::Panel::Licenses};
        for (int i = 0; i < 5; ++i) {
            f.openPanel(panels[i]);
            // With i at 1, the tools panel must be there and the other four gone, including the
            // install panel opened one step earlier. Going straight from one panel to the next
            // shows that the old one is removed without closing to None first.
            for (int j = 0; j < 5; ++j) QCOMPARE(f.has(names[j]), i == j);
        }
        f.openPanel(W::Panel::None);
        for (auto* name : names) QVERIFY(!f.has(name));
    }

    // The button is enabled when the path is not empty and there is no error. Each condition is
    // broken on its own: the empty path has no error, and the three error rows have a path.
    void installEnabled_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<W::InstallError>("error");
        QTest::addColumn<bool>("enabled");
        using E = W::InstallError;
        QTest::newRow("path, no error") << "/home/ada/Games/DunMarr" << E::None << true;
        QTest::newRow("empty path") << "" << E::None << false;
        QTest::newRow("not absolute") << "Games" << E::NotAbsolute << false;
        QTest::newRow("no permission") << "/opt/x" << E::NoPermission << false;
        QTest::newRow("install failed") << "/opt/x" << E::InstallFailed << false;
    }
    void installEnabled() {
        QFETCH(QString, path);
        QFETCH(W::InstallError, error);
        QFETCH(bool, enabled);
        WindowFixture f;
        QVERIFY(f.show());
        f.openPanel(W::Panel::Install);
        f.launcher.install()->setInstallPath(path);
        f.launcher.install()->setInstallError(error);
        QCOMPARE(f.item("installButton")->isEnabled(), enabled);
        // The line follows the error and not the button: an empty path disables the button but
        // shows no line.
        QCOMPARE(f.has("installErrorLine"), error != W::InstallError::None);
        QSignalSpy install(f.launcher.install(), &dunmarr::ui::InstallRegion::install);
        // The click must succeed on a disabled button too; it tells that the button was found and
        // clicked, not that it acted. The count below tells whether it acted.
        QVERIFY(f.click("installButton"));
        QCOMPARE(install.count(), enabled ? 1 : 0);
    }

    void pathFieldAndCheckbox() {
        WindowFixture f;
        QVERIFY(f.show());
        f.openPanel(W::Panel::Install);
        f.launcher.install()->setInstallPath(QStringLiteral("/a"));
        QSignalSpy edited(f.launcher.install(), &dunmarr::ui::InstallRegion::installPathEdited);
        QVERIFY(f.click("pathField"));
        // The click gives the field the focus but may put the cursor anywhere in the text. Moving
        // to the end makes the result certain: "/a" becomes "/ab" and then "/abc".
        QTest::keyClick(f.window, Qt::Key_End);
        QTest::keyClick(f.window, Qt::Key_B);
        QTest::keyClick(f.window, Qt::Key_C);
        // One signal per key, each with the whole text and not just the new letter.
        QCOMPARE(edited.count(), 2);
        QCOMPARE(edited.at(1).at(0).toString(), QStringLiteral("/abc"));
        // The field shows what the controller settles on.
        f.launcher.install()->setInstallPath(QStringLiteral("/chosen/by/browse"));
        // Replaces the typed "/abc", so typing must not have cut the field off from the launcher's
        // path.
        QCOMPARE(f.text("pathField"), QStringLiteral("/chosen/by/browse"));

        // The box starts checked. Both directions are tried, so that a click which could only
        // clear it would fail.
        QCOMPARE(f.launcher.install()->createShortcuts(), true);
        QVERIFY(f.click("shortcutCheck"));
        QCOMPARE(f.launcher.install()->createShortcuts(), false);
        QVERIFY(f.click("shortcutCheck"));
        QCOMPARE(f.launcher.install()->createShortcuts(), true);
    }

    // The title's letters sit in the middle of the box: the spacing after the last
    // letter does not push them to the left.
    void titlesAreCentred_data() {
        QTest::addColumn<W::Panel>("panel");
        QTest::addColumn<QString>("language");
        // Three languages by six panels give 18 rows. The empty language is passed on to the
        // fixture as it is and only named "en" in the row, giving names such as "Tools en".
        for (const char* language : {"", "fr", "pl"})
            for (auto p : {W::Panel::Install, W::Panel::Tools, W::Panel::ClearCache,
                           W::Panel::About, W::Panel::Licenses, W::Panel::Settings})
                QTest::addRow("%s %s", QMetaEnum::fromType<W::Panel>().valueToKey(int(p)),
                              *language ? language : "en")
                    << p << QString::fromLatin1(language);
    }
    void titlesAreCentred() {
        QFETCH(W::Panel, panel);
        QFETCH(QString, language);
        dunmarr::app::load_window_assets();
        WindowFixture f(language.toStdString());
        prepare(f);
        QVERIFY(f.show());
        f.openPanel(panel);
        // The picture and the item positions must come from the same finished layout, so it
        // settles before either is read.
        f.settle();
        auto* box = f.item("panelBox");
        auto* title = f.item("panelTitle");
        QVERIFY(box && title);
        // The picture is indexed below with scene coordinates, which matches as long as one scene
        // unit is one pixel of the image.
        const QImage image = f.window->grabWindow();
        // Rounded outwards to whole pixels, so that a letter's edge in a partly covered column is
        // still scanned.
        const QRect area =
            title->mapRectToScene(QRectF(0, 0, title->width(), title->height())).toAlignedRect();
        // The accent-coloured letters stand out from the dark box by their blue.
        int left = image.width(), right = -1;
        // Both bounds are included, since bottom and right of a QRect are its last row and column,
        // not one past them.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qBlue(image.pixel(x, y)) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // With no bright pixel found, left is still the image width and right is still -1, so this
        // fails instead of letting a meaningless centre through.
        QVERIFY(right > left);
        // The last column ends at right + 1, hence the one added. Letters over columns 100 to 199
        // give (100 + 199 + 1) / 2 = 150, the middle of those 100 columns.
        const qreal inkCentre = (left + right + 1) / 2.0;
        const qreal boxCentre = box->mapToScene(QPointF(box->width() / 2, 0)).x();
        // The ink centre moves in steps of half a pixel, so the limit lets one such step pass:
        // 150.5 against a box at 150 is accepted, 151 is not.
        QVERIFY2(
            std::abs(inkCentre - boxCentre) <= 0.75,
            qPrintable(
                QStringLiteral("letters centred at %1, box at %2").arg(inkCentre).arg(boxCentre)));
    }

    // The box grows by the error line and shrinks back to its height without it.
    void installErrorLineLeavesNoGap() {
        WindowFixture f;
        QVERIFY(f.show());
        f.openPanel(W::Panel::Install);
        f.launcher.install()->setInstallPath(QStringLiteral("/a"));
        f.settle();
        auto* box = f.item("panelBox");
        QVERIFY(box);
        QTRY_VERIFY(box->height() > 200);  // laid out
        // Taken only after the wait above. A height read from a half-finished layout would be a
        // wrong base for both comparisons below.
        const qreal without = box->height();
        f.launcher.install()->setInstallError(W::InstallError::NotAbsolute);
        QTRY_VERIFY(box->height() > without);
        f.launcher.install()->setInstallError(W::InstallError::None);
        // Must return to exactly the first height, so spacing left behind by the hidden line fails
        // the test.
        QTRY_COMPARE(box->height(), without);
    }

    void installErrorLineWithExample() {
        WindowFixture f("fr");
        QVERIFY(f.window);
        f.openPanel(W::Panel::Install);
        f.launcher.install()->setExamplePath(QStringLiteral("C:\\Games\\DunMarr"));
        f.launcher.install()->setInstallError(W::InstallError::NotAbsolute);
        // The sentence is the French one, while the example path is put in as the launcher gave
        // it, backslashes included.
        QCOMPARE(f.text("installErrorLine"),
                 QStringLiteral("Saisis un chemin complet, par exemple C:\\Games\\DunMarr."));
    }

    // A link, folder or log that did not open is said where the player asked
    // for it: the panels that open the folder or the log (the tools in place
    // of the folder's line), and the pages of links.
    void openFailureIsSaidWhereThePlayerAsked_data() {
        // Tab -1 leaves the selected tab alone, for the rows that open a panel. The note is the
        // object name of the item that carries the message.
        QTest::addColumn<W::Panel>("panel");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("link");  // the feeds' open-failure rather than the window's
        QTest::newRow("tools") << W::Panel::Tools << -1 << "openGameFolderAction" << false;
        QTest::newRow("settings") << W::Panel::Settings << -1 << "settingsOpenFailure" << false;
        QTest::newRow("uninstall") << W::Panel::Uninstall << -1 << "uninstallOpenFailure" << false;
        QTest::newRow("community")
            << W::Panel::None << int(W::Tab::Community) << "communityOpenFailure" << true;
        QTest::newRow("vote") << W::Panel::None << int(W::Tab::Vote) << "voteOpenFailure" << true;
    }
    void openFailureIsSaidWhereThePlayerAsked() {
        QFETCH(W::Panel, panel);
        QFETCH(int, tab);
        QFETCH(QString, note);
        QFETCH(bool, link);
        const QByteArray name = note.toLatin1();
        WindowFixture f("fr");
        QVERIFY(f.show());
        prepare(f);
        f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://discord.invalid/x"));
        // The community address and a vote site are set for every row, though only the two rows
        // about pages of links are concerned with them.
        f.launcher.feeds()->setVoteSites(
            {QVariantMap{{"name", "Top 100"}, {"url", "https://vote.invalid/"}}});
        if (tab >= 0) f.window->setProperty("selectedTab", tab);
        f.openPanel(panel);
        // The launcher and its feeds each hold their own failure. Setting just the one that
        // belongs to the row shows that the place listens to the right one.
        const auto set = [&](W::OpenFailure failure) {
            if (link)
                f.launcher.feeds()->setOpenFailure(failure);
            else
                f.launcher.setOpenFailure(failure);
        };
        // What the player reads there: the note when shown, the tools' folder line.
        const auto shown = [&] {
            auto* item = f.item(name.constData());
            // A missing item gives a text of its own, while a hidden note gives an empty one.
            // Otherwise a misspelt object name would pass as "nothing shown".
            if (!item) return QStringLiteral("(none)");
            if (panel == W::Panel::Tools) return item->property("detail").toString();
            return item->isVisible() ? item->property("text").toString() : QString();
        };
        // The tools have no separate note: the failure takes the place of the folder's path, so
        // "nothing" there means the path set by prepare is back.
        const QString nothing =
            panel == W::Panel::Tools ? QStringLiteral("/home/ada/Games/DunMarr") : QString();
        f.settle();
        QCOMPARE(shown(), nothing);
        set(W::OpenFailure::NoOpener);
        // The escape is a narrow no-break space, used before the colon in French. An ordinary
        // space in the translation would fail the comparison.
        QTRY_COMPARE(shown(),
                     QStringLiteral("Impossible de l'ouvrir\u202F: xdg-open n'est pas installé."));
        set(W::OpenFailure::Failed);
        QTRY_COMPARE(shown(), QStringLiteral("Impossible de l'ouvrir."));
        set(W::OpenFailure::None);
        QTRY_COMPARE(shown(), nothing);
    }

    // What the uninstall panel says where the system lists installed programs
    // and the launcher's file goes only once the window closes (Windows).
    void uninstallOnWindowsSaysWhatGoesAtTheEnd() {
        WindowFixture f;
        QVERIFY(f.window);
        auto& u = *f.launcher.uninstall();
        // This adds the list of installed programs to the question checked below.
        u.setProgramList(true);
        u.setOffered(true);
        QCOMPARE(f.text("uninstallQuestion"),
                 QStringLiteral(
                     "Remove the DunMarr launcher, its shortcuts and its entry in the list of "
                     "installed programs?"));
        // The finishing copy gives the first sentence, that the launcher goes when the window
        // closes, and the folder's fate chooses the second. The state is Done already, although
        // the removal itself waits for the close.
        dunmarr::app::show_uninstall_summary(
            u, {.folder = dunmarr::app::GameFolderFate::AtTheEnd,
                .finishing = dunmarr::app::FinishingCopy{"C:\\Games\\DunMarr\\DunMarr.exe", {}}});
        QCOMPARE(u.uninstallState(), W::UninstallState::Done);
        QCOMPARE(f.text("uninstallStatus"),
                 QStringLiteral(
                     "The launcher is removed when you close this window. The game's files go "
                     "with it; your own files stay in the game folder."));
        // Called a second time on the same panel, so the new summary must replace the old one. The
        // finishing copy is empty here and the first sentence stays the same; only the fate of the
        // folder changes the text.
        dunmarr::app::show_uninstall_summary(u, {.folder = dunmarr::app::GameFolderFate::Kept,
                                                 .finishing = dunmarr::app::FinishingCopy{}});
        QCOMPARE(
            f.text("uninstallStatus"),
            QStringLiteral("The launcher is removed when you close this window. The game folder "
                           "stays as it was."));
    }
};

// Supplies main with the application object, which must exist before a window can be made, and
// runs the private slots. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(PanelsTest)
#include "panels_test.moc"
