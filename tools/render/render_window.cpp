// Renders the launcher window to a PNG without a display, for looking at
// screens during development: dunmarr-render [--lang LANG] OUT.png [SCREEN]
//   LANG    "en", "fr" or "pl"; without it the language follows the user's
//           preferences (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) as in the launcher.
//   SCREEN  a preview screen name (as MOCK takes it), "start" for a normal
//           start as it first appears, or "first-run" for the install panel
//           on the default location. Default: the downloading screen.
#include <QtQml/qqmlextensionplugin.h>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/language.h"
#include "ui/launcher_window.h"
#include "platform/preferred_languages.h"
#include "app/install_panel.h"
#include "app/preview.h"
#include "app/startup_steps.h"
#include "app/window_assets.h"

Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

int main(int argc, char** argv) {
    int first = 1;
    std::string language;
    bool forced = false;
    if (argc > 2 && std::strcmp(argv[1], "--lang") == 0) {
        language = argv[2];
        forced = true;
        first = 3;
    }
    if (argc - first < 1 || argc - first > 2) {
        std::fprintf(stderr, "usage: dunmarr-render [--lang LANG] OUT.png [SCREEN]\n");
        return 2;
    }
    // Windows has no offscreen window system in its Qt: there the window is
    // drawn by the system's and grabbed before it is ever on the screen.
#ifndef _WIN32
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Drawn in software, as the launcher draws where the graphics cannot,
    // so that a picture does not depend on the machine's graphics.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[first]);
    const QString screen = argc - first == 2 ? QString::fromLocal8Bit(argv[first + 1]) : QString();

    dunmarr::app::load_window_assets();
    const auto chosen = dunmarr::app::choose_language(
        forced ? std::vector{language} : dunmarr::platform::preferred_ui_languages());
    dunmarr::app::use_language(chosen);

    dunmarr::ui::LauncherWindow launcher;
    QQmlApplicationEngine engine;
    auto* window = dunmarr::app::load_window(engine, launcher);
    if (window == nullptr) return 1;

    dunmarr::app::set_constant_data(launcher, dunmarr::app::read_launcher_config({}).game_dir);
    if (screen == u"first-run")
        dunmarr::app::offer_installation(*launcher.install());
    else if (screen != u"start")
        dunmarr::app::run_preview(launcher, *window, screen);

    // Keep the pointer off the window so that no control is drawn hovered.
    QCursor::setPos(window->screen(), QPoint(-10000, -10000));
    window->show();
    QCoreApplication::processEvents();
    if (screen == u"start") {
        // Let the indeterminate sweep move into view.
        QEventLoop wait;
        QTimer::singleShot(500, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(out)) {
        std::fprintf(stderr, "could not render the window to %s\n", argv[first]);
        return 1;
    }
    return 0;
}
