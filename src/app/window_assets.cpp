/*
 * Registers the bundled fonts, sets the application's font and icon, loads the QML window, and
 * reads or switches the panel it shows. The panel lives in the QML root's "panel" property as an
 * int, which both open_panel overloads convert to and from the enum.
 */
#include "app/window_assets.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {
constexpr const char* kAssets = ":/qt/qml/DunMarr/assets/";
constexpr const char* kFonts[] = {"Inter-Regular.otf", "Inter-Bold.otf", "Cinzel-Regular.ttf",
                                  "Cinzel-Bold.ttf"};
}  // namespace

bool load_window_assets() {
    bool all = true;
    // addApplicationFont returns -1 on failure. &= does not short-circuit, so one bad font makes
    // the result false but the rest still load.
    for (const char* file : kFonts)
        all &= QFontDatabase::addApplicationFont(QLatin1String(kAssets) + QLatin1String("fonts/") +
                                                 QLatin1String(file)) >= 0;

    QFont body(QStringLiteral("Inter"));
    body.setPixelSize(14);
    body.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(body);
    QGuiApplication::setWindowIcon(QIcon(QLatin1String(kAssets) + QLatin1String("emblem.png")));
    return all;
}

QQuickWindow* load_window(QQmlApplicationEngine& engine, ui::LauncherWindow& launcher) {
    // Must precede load: initial properties are applied while the root object is created.
    engine.setInitialProperties({{QStringLiteral("launcher"), QVariant::fromValue(&launcher)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/DunMarr/Main.qml")));
    // A failed load leaves no root object. A root that is not a QQuickWindow also gives null,
    // through the cast.
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().first());
}

// A missing or non-numeric property reads as 0, hence as the panel with value 0.
ui::LauncherWindow::Panel open_panel(const QQuickWindow& window) {
    return static_cast<ui::LauncherWindow::Panel>(window.property("panel").toInt());
}

void open_panel(QQuickWindow& window, ui::LauncherWindow::Panel panel) {
    window.setProperty("panel", static_cast<int>(panel));
}

}  // namespace dunmarr::app
