// Renders the launcher window to a PNG without a display, for looking at
// screens during development: dunmarr-render OUT.png [SCREEN]
//   SCREEN  a preview screen name (as MOCK takes it), "start" for a normal
//           start as it first appears, or "first-run" for the install panel
//           on the default location. Default: the downloading screen.
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "launcher_window.h"
#include "preview.h"
#include "startup_steps.h"

Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: dunmarr-render OUT.png [SCREEN]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString screen = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();

    dunmarr::ui::LauncherWindow launcher;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("launcher"), QVariant::fromValue(&launcher)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/DunMarr/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());

    dunmarr::app::set_constant_data(launcher);
    if (screen == u"first-run") dunmarr::app::offer_installation(launcher);
    else if (screen != u"start") dunmarr::app::run_preview(launcher, screen);

    window->show();
    QCoreApplication::processEvents();
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(out)) {
        std::fprintf(stderr, "could not render the window to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
