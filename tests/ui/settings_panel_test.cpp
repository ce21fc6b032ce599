// The settings panel over the real settings of a game folder: each choice,
// by keyboard or pointer, reaches the running update's limits and the file at
// once; the language switches every visible text at once; a file that cannot
// be used gives the defaults and is left alone until the player chooses.
#include <QtTest>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/player_settings.h"
#include "app/runtime.h"
#include "core/base/constants.h"
#include "core/settings/local_settings.h"
#include "support/capture_stderr.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

using W = dunmarr::ui::LauncherWindow;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The window over a game folder's settings, with the settings panel open.
struct SettingsFixture {
    explicit SettingsFixture(const fs::path& game_dir) : settings(game_dir) {
        f.launcher.setSettingsAvailable(true);
        f.launcher.setUninstallAvailable(true);
        settings.connect(*f.launcher.settings(), f.engine, *runtime);
        f.openPanel(W::Panel::Settings);
    }
    // The launcher ending: the runtime first, then what it left unwritten.
    void finish_saving() {
        runtime.reset();
        settings.flush();
    }
    QString value(const char* setting) {
        auto* stepper = f.item(setting);
        if (!stepper) return {};
        for (auto* child : stepper->findChildren<QQuickItem*>())
            if (child->objectName() == u"stepperValue") return child->property("text").toString();
        return {};
    }

    WindowFixture f;
    dunmarr::app::PlayerSettings settings;
    std::optional<dunmarr::app::Runtime> runtime{std::in_place};
};

}  // namespace

class SettingsPanelTest : public QObject {
    Q_OBJECT

  private slots:
    void keyboardChoicesApplyAtOnceAndAreKept() {
        const TempDir game;
        SettingsFixture s(game.path());
        QVERIFY(s.f.show());
        s.f.settle();
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("No limit"));
        QCOMPARE(s.value("parallelDownloadsSetting"), QStringLiteral("1"));
        QCOMPARE(s.value("languageSetting"), QStringLiteral("System language"));

        QTest::keyClick(s.f.window, Qt::Key_Tab);  // the speed limit
        QTest::keyClick(s.f.window, Qt::Key_Right);
        QTest::keyClick(s.f.window, Qt::Key_Right);
        QTest::keyClick(s.f.window, Qt::Key_Right);
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("5 MB/s"));
        QCOMPARE(s.settings.rate_limit()->get(), std::uint64_t{5} << 20);

        QTest::keyClick(s.f.window, Qt::Key_Tab);  // the downloads at once
        QTest::keyClick(s.f.window, Qt::Key_Left);  // already the fewest
        QCOMPARE(s.settings.parallelism()->limit(), 1u);
        QTest::keyClick(s.f.window, Qt::Key_End);
        QCOMPARE(s.value("parallelDownloadsSetting"), QStringLiteral("8"));
        QCOMPARE(s.settings.parallelism()->limit(), 8u);
        QTest::keyClick(s.f.window, Qt::Key_Left);
        QCOMPARE(s.settings.parallelism()->limit(), 7u);

        // Escape closes the panel; the choices stay, written while the launcher runs.
        QTest::keyClick(s.f.window, Qt::Key_Escape);
        QCOMPARE(s.f.panel(), W::Panel::Tools);
        const fs::path file = game / std::string(dunmarr::kLocalConfigFileName);
        QTRY_VERIFY(dunmarr::load_local_settings(game.path()).settings.parallel_downloads == 7u);
        const auto saved = dunmarr::load_local_settings(game.path());
        QCOMPARE(saved.problem, std::string());
        QCOMPARE(saved.settings.rate_limit, std::uint64_t{5} << 20);
        QCOMPARE(saved.settings.language, std::string());
        QVERIFY(!fs::exists(file.string() + ".tmp"));
    }

    void arrowsUnderThePointer() {
        const TempDir game;
        SettingsFixture s(game.path());
        QVERIFY(s.f.show());
        s.f.settle();
        auto* limit = s.f.item("downloadLimitSetting");
        QVERIFY(limit);
        // The arrow of this setting (each setting has its own pair).
        const auto arrow = [&](const char* name) {
            QList<QQuickItem*> items{limit};
            while (!items.isEmpty()) {
                QQuickItem* item = items.takeFirst();
                if (item->objectName() == QLatin1String(name))
                    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
                items << item->childItems();
            }
            return QPoint(-1, -1);
        };
        s.f.clickAt(arrow("stepUp"));
        s.f.clickAt(arrow("stepUp"));
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("2 MB/s"));
        s.f.clickAt(arrow("stepDown"));
        s.f.clickAt(arrow("stepDown"));
        s.f.clickAt(arrow("stepDown"));  // nothing below "No limit"
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("No limit"));
        QCOMPARE(s.settings.rate_limit()->get(), 0u);
    }

    // A limit set in the file between two of the offered ones shows as it is;
    // the arrows go to its neighbours.
    void limitBetweenTheOfferedOnes() {
        const TempDir game;
        game.write(std::string(dunmarr::kLocalConfigFileName), R"({"downloadRateLimit": 3145728})");
        SettingsFixture s(game.path());
        QVERIFY(s.f.show());
        s.f.settle();
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("3 MB/s"));
        QTest::keyClick(s.f.window, Qt::Key_Tab);
        QTest::keyClick(s.f.window, Qt::Key_Right);
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("5 MB/s"));
    }

    // Every visible text changes at once, the panel's own and the window's beneath.
    void languageSwitchesTheWholeWindowAtOnce() {
        const TempDir game;
        SettingsFixture s(game.path());
        QVERIFY(s.f.show());
        s.f.settle();
        QCOMPARE(s.f.text("panelTitle"), QStringLiteral("SETTINGS"));
        for (int i = 0; i < 3; ++i) QTest::keyClick(s.f.window, Qt::Key_Tab);
        QTest::keyClick(s.f.window, Qt::Key_End);  // Polski
        s.f.settle();
        QCOMPARE(s.f.text("panelTitle"), QStringLiteral("USTAWIENIA"));
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("Bez limitu"));
        QCOMPARE(s.value("languageSetting"), QStringLiteral("Polski"));
        QCOMPARE(s.f.item("closeSettingsButton")->property("label").toString(),
                 QStringLiteral("Zamknij"));
        QCOMPARE(s.f.item("toolsButton")->property("text").toString(),
                 QStringLiteral("Narzędzia"));
        QTest::keyClick(s.f.window, Qt::Key_Left);  // Français
        s.f.settle();
        QCOMPARE(s.f.text("panelTitle"), QStringLiteral("PARAMÈTRES"));
        QTest::keyClick(s.f.window, Qt::Key_Left);  // English
        s.f.settle();
        QCOMPARE(s.f.text("panelTitle"), QStringLiteral("SETTINGS"));
        QTRY_COMPARE(dunmarr::load_local_settings(game.path()).settings.language, std::string("en"));
    }

    // A choice made as the launcher ends: its write may not have begun when
    // the runtime stops, and is made as the launcher ends.
    void lastChoiceBeforeTheEndIsKept() {
        const TempDir game;
        SettingsFixture s(game.path());
        QVERIFY(s.f.show());
        s.f.settle();
        for (int n = 2; n <= 6; ++n) emit s.f.launcher.settings()->chooseParallelDownloads(n);
        s.finish_saving();
        QCOMPARE(dunmarr::load_local_settings(game.path()).settings.parallel_downloads, 6u);
    }

    void unusableFileGivesTheDefaultsAndStaysUntilAChoice() {
        const TempDir game;
        const std::string bad = R"({"parallelDownloads": 64, "theme": "dark"})";
        const fs::path file = game.write(std::string(dunmarr::kLocalConfigFileName), bad);
        CaptureStderr errors;
        SettingsFixture s(game.path());
        QVERIFY(s.f.show());
        s.f.settle();
        QVERIFY(errors.text().find("launcher.local.json: \"parallelDownloads\"") != std::string::npos);
        QCOMPARE(s.value("parallelDownloadsSetting"), QStringLiteral("1"));
        QCOMPARE(s.settings.parallelism()->limit(), 1u);
        QCOMPARE(read_text(file), bad);

        QTest::keyClick(s.f.window, Qt::Key_Tab);
        QTest::keyClick(s.f.window, Qt::Key_Tab);
        QCOMPARE(s.f.window->activeFocusItem()->objectName(), QStringLiteral("parallelDownloadsSetting"));
        QTest::keyClick(s.f.window, Qt::Key_Right);
        QCOMPARE(s.value("parallelDownloadsSetting"), QStringLiteral("2"));
        QTRY_COMPARE(dunmarr::load_local_settings(game.path()).settings.parallel_downloads, 2u);
        // What this launcher does not know stays for the launcher that wrote it.
        QCOMPARE(dunmarr::load_local_settings(game.path()).settings.others,
                 nlohmann::json::parse(R"({"theme": "dark"})"));
    }
};

QTEST_MAIN(SettingsPanelTest)
#include "settings_panel_test.moc"
