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
        // The steps of a slow link first, in KB/s, then whole MB/s.
        const std::pair<QString, std::uint64_t> steps[] = {{QStringLiteral("256 KB/s"), 256 << 10},
                                                           {QStringLiteral("512 KB/s"), 512 << 10},
                                                           {QStringLiteral("1 MB/s"), 1 << 20},
                                                           {QStringLiteral("2 MB/s"), 2 << 20},
                                                           {QStringLiteral("5 MB/s"), 5 << 20}};
        for (const auto& [shown, bytes] : steps) {
            QTest::keyClick(s.f.window, Qt::Key_Right);
            QCOMPARE(s.value("downloadLimitSetting"), shown);
            QCOMPARE(s.settings.rate_limit()->get(), bytes);
        }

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
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("512 KB/s"));
        s.f.clickAt(arrow("stepDown"));
        s.f.clickAt(arrow("stepDown"));
        s.f.clickAt(arrow("stepDown"));  // nothing below "No limit"
        QCOMPARE(s.value("downloadLimitSetting"), QStringLiteral("No limit"));
        QCOMPARE(s.settings.rate_limit()->get(), 0u);
    }

    // A limit the file holds (an older launcher's step, one between the
    // offered ones, dunmarr-cli's --limit-rate) shows as it is; an arrow goes
    // to its neighbour.
    void limitFromTheFile() {
        QFETCH(QByteArray, file_limit);
        QFETCH(QString, shown);
        QFETCH(int, key);
        QFETCH(QString, next);
        QFETCH(qulonglong, next_bytes);
        const TempDir game;
        game.write(std::string(dunmarr::kLocalConfigFileName),
                   R"({"downloadRateLimit": )" + file_limit.toStdString() + "}");
        SettingsFixture s(game.path());
        QVERIFY(s.f.show());
        s.f.settle();
        QCOMPARE(s.value("downloadLimitSetting"), shown);
        QCOMPARE(s.settings.rate_limit()->get(), file_limit.toULongLong());
        QTest::keyClick(s.f.window, Qt::Key_Tab);
        QTest::keyClick(s.f.window, Qt::Key(key));
        QCOMPARE(s.value("downloadLimitSetting"), next);
        QCOMPARE(s.settings.rate_limit()->get(), next_bytes);
    }
    void limitFromTheFile_data() {
        QTest::addColumn<QByteArray>("file_limit");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("next");
        QTest::addColumn<qulonglong>("next_bytes");
        QTest::newRow("the old lowest step, down")
            << QByteArray("1048576") << "1 MB/s" << int(Qt::Key_Left) << "512 KB/s" << 524288ull;
        QTest::newRow("an old step, up") << QByteArray("10485760") << "10 MB/s"
                                         << int(Qt::Key_Right) << "20 MB/s" << 20971520ull;
        QTest::newRow("between two steps, up")
            << QByteArray("3145728") << "3 MB/s" << int(Qt::Key_Right) << "5 MB/s" << 5242880ull;
        QTest::newRow("below the lowest step, up")
            << QByteArray("102400") << "100 KB/s" << int(Qt::Key_Right) << "256 KB/s" << 262144ull;
        QTest::newRow("between the slow steps, down")
            << QByteArray("409600") << "400 KB/s" << int(Qt::Key_Left) << "256 KB/s" << 262144ull;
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
