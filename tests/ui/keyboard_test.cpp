// The window from the keyboard and for assistive tools: Tab order and focus
// ring, Escape and Enter in the panels, the path field's focus, accessible
// names, and the hand cursor over every button.
#include <QAccessible>
#include <QtTest>

#include "support/window_fixture.h"

// Refers to the QML module's static plugin by name; without a reference the linker may leave it
// out and the module would not be found.
Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

using W = dunmarr::ui::LauncherWindow;
// Lets a Panel be stored in a QVariant, which the QTest data tables need for their columns.
Q_DECLARE_METATYPE(W::Panel)

namespace {
// Looks at direct children only. isVisible() also takes the parents into account, and a control
// without a child named focusRing counts as having no ring.
bool ringShown(const QQuickItem* control) {
    for (auto* child : control->childItems())
        if (child->objectName() == u"focusRing") return child->isVisible();
    return false;
}
// Every item under root that takes the focus by Tab or is a list.
void controls(QQuickItem* root, QList<QQuickItem*>& found) {
    // Items under a hidden one are hidden too, so the whole branch can be skipped.
    if (!root->isVisible()) return;
    // A list may stay out of the Tab order and still be read out by assistive tools. The class is
    // asked for by name because its header is private to Qt. The walk goes on below a match, so
    // controls inside a list are found as well.
    if (root->activeFocusOnTab() || root->inherits("QQuickListView")) found << root;
    for (auto* child : root->childItems()) controls(child, found);
}
}  // namespace

// Each test that opens a window builds its own WindowFixture, so no focus, panel or phase carries
// over from one row to the next.
class KeyboardTest : public QObject {
    Q_OBJECT

    static void prepare(WindowFixture& f) {
        // The tab orders and key results listed below hold for this state, with the update done
        // and settings, uninstall and log available. A change here can add or remove stops in
        // those lists.
        f.launcher.status()->setPhase(W::Phase::UpToDate);
        f.launcher.setCacheFolderLabel(QStringLiteral("Cache/"));
        f.launcher.install()->setInstallPath(QStringLiteral("/home/ada/Games/DunMarr"));
        f.launcher.setLauncherVersion(QStringLiteral("0.1.0"));
        f.launcher.setLicenseParagraphs({QVariantMap{{"text", "MIT"}, {"heading", true}}});
        f.launcher.setSettingsAvailable(true);
        f.launcher.setUninstallAvailable(true);
        f.launcher.setLogAvailable(true);
    }
    static QString focusName(WindowFixture& f) {
        auto* item = f.window->activeFocusItem();
        // No focused item gives an empty name.
        return item ? item->objectName() : QString();
    }
    // The controls that Tab visits from where the focus is, until it comes back round.
    static QStringList tabRound(WindowFixture& f, int limit = 20) {
        QStringList visited;
        // The limit ends the loop if the names never repeat.
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(f.window, Qt::Key_Tab);
            const QString name = focusName(f);
            // Controls are told apart by object name alone, so two that share a name, or have
            // none, would look like the end of the round.
            if (visited.contains(name)) break;
            visited << name;
            // The path field marks its focus with its own border.
            auto* item = f.window->activeFocusItem();
            // The mark becomes part of the name, so the comparison of the order fails and shows
            // which control lacks its ring.
            if (!item->inherits("QQuickTextInput") && !ringShown(item))
                visited.last() += " (no ring)";
        }
        return visited;
    }

  private slots:
    void tabOrder_data() {
        QTest::addColumn<W::Panel>("panel");
        QTest::addColumn<QStringList>("order");
        using P = W::Panel;
        // tab1 and tab2 are not among the stops: the test sets a community address but no news and
        // no vote sites.
        QTest::newRow("main screen")
            << P::None << QStringList{"toolsButton", "minimizeButton", "closeButton",
                                      "tab0",        "tab3",           "playButton"};
        QTest::newRow("tools") << P::Tools
                               << QStringList{"clearCacheAction", "checkFilesAction",
                                              "settingsAction", "openGameFolderAction",
                                              "aboutLink", "openLogLink", "closeToolsButton"};
        QTest::newRow("settings")
            << P::Settings << QStringList{"downloadLimitSetting", "parallelDownloadsSetting",
                                          "languageSetting", "settingsLogLink", "uninstallLink",
                                          "closeSettingsButton"};
        QTest::newRow("clear cache")
            << P::ClearCache << QStringList{"cancelClearButton", "deleteButton"};
        // pathField comes last because it already has the focus when the panel opens. The first
        // Tab goes to browseButton, the fifth returns to pathField, and the sixth meets
        // browseButton again, which ends the round.
        QTest::newRow("install") << P::Install
                                 << QStringList{"browseButton", "shortcutCheck",
                                                "cancelInstallButton", "installButton",
                                                "pathField"};
        QTest::newRow("about") << P::About << QStringList{"licensesButton", "closeAboutButton"};
    }
    // Tab visits the controls in reading order, with a ring around the focused one,
    // and never leaves an open panel for the screen beneath it.
    void tabOrder() {
        QFETCH(W::Panel, panel);
        QFETCH(QStringList, order);
        WindowFixture f;
        prepare(f);
        f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://discord.invalid/x"));
        QVERIFY(f.show());
        f.openPanel(panel);
        f.settle();
        QCOMPARE(tabRound(f), order);
    }

    // A click gives a button the focus without the ring; the ring is for the keyboard.
    void noRingAfterAClick() {
        WindowFixture f;
        prepare(f);
        QVERIFY(f.show());
        QVERIFY(f.click("playButton"));
        QCOMPARE(focusName(f), QStringLiteral("playButton"));
        QVERIFY(!ringShown(f.item("playButton")));
        // The same window now gets the keyboard. The ring is looked for on whatever item took the
        // focus, so this test does not depend on the order.
        QTest::keyClick(f.window, Qt::Key_Tab);
        QVERIFY(ringShown(f.window->activeFocusItem()));
    }

    void keys_data() {
        QTest::addColumn<W::Panel>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<W::Panel>("to");
        // The one signal the key has to raise, or empty for none.
        QTest::addColumn<QString>("raises");
        using P = W::Panel;
        // Key_Return is the main Enter key and Key_Enter the one on the keypad. Qt reports them
        // separately, so both have a row.
        const int esc = Qt::Key_Escape, enter = Qt::Key_Return;
        QTest::newRow("escape tools") << P::Tools << esc << P::None << "";
        // Panels close one level at a time: licenses go back to about, and about, settings and
        // clear cache go back to tools.
        QTest::newRow("escape clear cache") << P::ClearCache << esc << P::Tools << "";
        QTest::newRow("escape about") << P::About << esc << P::Tools << "";
        QTest::newRow("escape licenses") << P::Licenses << esc << P::About << "";
        QTest::newRow("escape settings") << P::Settings << esc << P::Tools << "";
        QTest::newRow("enter settings") << P::Settings << enter << P::Tools << "";
        // The one panel that Escape does not close. Nothing may be raised either, so a closeWindow
        // signal would fail this row.
        QTest::newRow("escape install stays") << P::Install << esc << P::Install << "";
        QTest::newRow("enter tools") << P::Tools << enter << P::None << "";
        QTest::newRow("enter clear cache") << P::ClearCache << enter << P::None << "clearCache";
        QTest::newRow("enter about") << P::About << enter << P::Tools << "";
        QTest::newRow("enter licenses") << P::Licenses << enter << P::About << "";
        // Enter only asks for the installation; the panel itself stays open.
        QTest::newRow("enter install") << P::Install << enter << P::Install << "install";
        QTest::newRow("keypad enter install")
            << P::Install << int(Qt::Key_Enter) << P::Install << "install";
        QTest::newRow("escape on main screen") << P::None << esc << P::None << "";
        // Enter on the main screen does not start the game.
        QTest::newRow("enter on main screen") << P::None << enter << P::None << "";
    }
    // Escape does what the panel's Close or Cancel does (never quitting from the
    // install panel); Enter presses the panel's main button.
    void keys() {
        QFETCH(W::Panel, from);
        QFETCH(int, key);
        QFETCH(W::Panel, to);
        QFETCH(QString, raises);
        WindowFixture f;
        prepare(f);
        QVERIFY(f.show());
        f.openPanel(from);
        f.settle();
        QStringList raised;
        // Makes one slot for each signal. The name is kept as a pointer, which holds because the
        // callers pass string literals.
        const auto record = [&](const char* name) {
            return [&raised, name] { raised << QString::fromLatin1(name); };
        };
        connect(&f.launcher, &W::clearCache, this, record("clearCache"));
        connect(f.launcher.install(), &dunmarr::ui::InstallRegion::install, this, record("install"));
        // No row expects closeWindow or play. They are recorded so that a key which quits or
        // starts the game by mistake fails its row.
        connect(&f.launcher, &W::closeWindow, this, record("closeWindow"));
        connect(f.launcher.status(), &dunmarr::ui::StatusRegion::play, this, record("play"));
        // Sent without a Tab before it, so the panel's own handling of the key is tested and not
        // that of a button chosen by hand.
        QTest::keyClick(f.window, Qt::Key(key));
        QCOMPARE(f.panel(), to);
        // The whole list is compared, so a signal raised twice fails as well.
        QCOMPARE(raised, raises.isEmpty() ? QStringList{} : QStringList{raises});
    }

    // Enter on a focused button presses that button, not the panel's main one;
    // Space does too.
    void enterAndSpaceOnAFocusedButton() {
        WindowFixture f;
        prepare(f);
        QVERIFY(f.show());
        QSignalSpy cleared(&f.launcher, &W::clearCache);
        f.openPanel(W::Panel::ClearCache);
        f.settle();
        // The first stop in this panel is Cancel, while Enter without a Tab would raise
        // clearCache, as the keys test shows. The two results can therefore be told apart.
        QTest::keyClick(f.window, Qt::Key_Tab);
        QCOMPARE(focusName(f), QStringLiteral("cancelClearButton"));
        QTest::keyClick(f.window, Qt::Key_Return);
        QCOMPARE(f.panel(), W::Panel::Tools);
        QCOMPARE(cleared.count(), 0);

        f.settle();
        // Going backwards from the panel's start wraps round to its last stop, which the tools row
        // of tabOrder gives as closeToolsButton.
        QTest::keyClick(f.window, Qt::Key_Backtab);
        QCOMPARE(focusName(f), QStringLiteral("closeToolsButton"));
        QTest::keyClick(f.window, Qt::Key_Space);
        QCOMPARE(f.panel(), W::Panel::None);
    }

    // Install refuses Enter while it is disabled.
    void enterWhileInstallIsDisabled() {
        WindowFixture f;
        prepare(f);
        QVERIFY(f.show());
        f.openPanel(W::Panel::Install);
        f.launcher.install()->setInstallPath(QStringLiteral("Games"));
        // The relative path and its error are both set by hand, as the program's own check of the
        // path does not run here.
        f.launcher.install()->setInstallError(W::InstallError::NotAbsolute);
        QSignalSpy install(f.launcher.install(), &dunmarr::ui::InstallRegion::install);
        QTest::keyClick(f.window, Qt::Key_Return);
        // No wait is needed: keyClick has the key handled before it returns.
        QCOMPARE(install.count(), 0);
    }

    // The install panel opens ready for typing in its path field.
    void pathFieldHasTheFocus() {
        WindowFixture f;
        QVERIFY(f.show());
        // This test leaves out prepare(), so that the field holds a path short enough to follow.
        f.launcher.install()->setInstallPath(QStringLiteral("/a"));
        f.openPanel(W::Panel::Install);
        f.settle();
        QCOMPARE(focusName(f), QStringLiteral("pathField"));
        QSignalSpy edited(f.launcher.install(), &dunmarr::ui::InstallRegion::installPathEdited);
        // End puts the cursor behind "/a" and drops a selection, wherever the field had them. The
        // B then gives "/ab" and not "b" or "b/a".
        QTest::keyClick(f.window, Qt::Key_End);
        QTest::keyClick(f.window, Qt::Key_B);
        // One typed letter gives one signal; moving the cursor gives none.
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(0).toString(), QStringLiteral("/ab"));
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<W::Panel>("panel");
        // Three languages by six panels give 18 rows. The empty language is English, the language
        // of the source texts, and is written "en" in row names such as "en Tools".
        for (const char* language : {"", "fr", "pl"})
            for (auto p : {W::Panel::None, W::Panel::Install, W::Panel::Tools, W::Panel::ClearCache,
                           W::Panel::About, W::Panel::Licenses})
                QTest::addRow("%s %s", *language ? language : "en",
                              QMetaEnum::fromType<W::Panel>().valueToKey(int(p)))
                    << QString::fromLatin1(language) << p;
    }
    // Every control and list has a name for assistive tools, in the window's language.
    void accessibleNames() {
        QFETCH(QString, language);
        QFETCH(W::Panel, panel);
        WindowFixture f(language.toStdString());
        prepare(f);
        // Replaces the phase that prepare() set.
        f.launcher.status()->setPhase(W::Phase::Downloading);
        // The news, the vote site and the community address give the three pages below something
        // to show.
        f.launcher.feeds()->setNews({QVariantMap{{"title", "Patch"}, {"date", "12/03"}, {"body", "x"}}});
        f.launcher.feeds()->setVoteSites({QVariantMap{{"name", "Top 100"}, {"url", "https://v.invalid"}}});
        f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://discord.invalid/x"));
        QVERIFY(f.show());
        f.openPanel(panel);
        // Each page in turn (a page's controls exist only while it is shown).
        for (const char* page : {"tab1", "tab2", "tab3"}) {
            // The tabs can be clicked on the main screen only. With a panel open, the loop checks
            // the same controls three times.
            if (panel == W::Panel::None) QVERIFY(f.click(page));
            f.settle();
            QList<QQuickItem*> found;
            controls(f.window->contentItem(), found);
            // Were nothing found, the loop below would have nothing to check and the test would
            // pass.
            QVERIFY(found.size() > 1);
            for (auto* item : found) {
                // Goes into the failure message. The class name helps where an item has no object
                // name.
                const QString what = item->objectName() + u' ' + item->metaObject()->className();
                auto* a = QAccessible::queryAccessibleInterface(item);
                QVERIFY2(a, qPrintable(what));
                QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(what));
            }
        }
        // A name in the wrong language is not empty and would pass the loop above, so one known
        // name is compared in each language.
        if (panel == W::Panel::None) {
            const QString minimize = language == u"fr"   ? QStringLiteral("Réduire")
                                     : language == u"pl" ? QStringLiteral("Minimalizuj")
                                                         : QStringLiteral("Minimize");
            QCOMPARE(QAccessible::queryAccessibleInterface(f.item("minimizeButton"))
                         ->text(QAccessible::Name),
                     minimize);
        }
    }

    void handCursor_data() {
        QTest::addColumn<W::Panel>("panel");
        QTest::addColumn<QString>("control");
        using P = W::Panel;
        for (const char* name : {"toolsButton", "minimizeButton", "closeButton", "tab0",
                                 "playButton", "secondaryButton"})
            QTest::newRow(name) << P::None << name;
        for (const char* name : {"clearCacheAction", "aboutLink", "closeToolsButton"})
            QTest::newRow(name) << P::Tools << name;
        for (const char* name : {"browseButton", "shortcutCheck", "installButton"})
            QTest::newRow(name) << P::Install << name;
    }
    // Every button shows the hand cursor under the pointer.
    void handCursor() {
        QFETCH(W::Panel, panel);
        QFETCH(QString, control);
        WindowFixture f;
        prepare(f);
        f.launcher.status()->setPhase(W::Phase::Failed);  // the secondary button shows
        f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://discord.invalid/x"));
        // Main-screen rows go back to a finished update, which playButton needs, and the
        // secondaryButton row is set to Failed again further down. Rows with a panel keep Failed.
        if (panel == W::Panel::None) f.launcher.status()->setPhase(W::Phase::UpToDate);
        QVERIFY(f.show());
        f.openPanel(panel);
        if (control == u"secondaryButton") f.launcher.status()->setPhase(W::Phase::Failed);
        f.settle();
        // Moves somewhere else first, so that the move onto the control is a real change of
        // position and brings a hover event.
        QTest::mouseMove(f.window, QPoint(380, 250));
        const QPoint centre = f.centreOf(control.toLatin1().constData());
        // A negative centre would send the pointer outside the window.
        QVERIFY(centre.x() >= 0);
        QTest::mouseMove(f.window, centre);
        // Tries again until the shape fits, since the hover may be handled a little after the
        // move.
        QTRY_COMPARE(f.window->cursor().shape(), Qt::PointingHandCursor);
    }

    // Beneath an open panel nothing shows the hand: the controls are out of reach.
    void noHandBeneathAPanel() {
        WindowFixture f;
        prepare(f);
        QVERIFY(f.show());
        // Taken before the panel opens, while the button is still in reach.
        const QPoint play = f.centreOf("playButton");
        f.openPanel(W::Panel::About);
        f.settle();
        QTest::mouseMove(f.window, play);
        // A cursor that must not appear cannot be waited for, so this gives a wrong one the time
        // to show.
        QTest::qWait(50);
        QVERIFY(f.window->cursor().shape() != Qt::PointingHandCursor);
    }
};

// Unlike the guiless variant, this creates a GUI application, without which no window, focus or
// cursor exists.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
