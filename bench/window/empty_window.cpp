// The reference for the window benchmark: an empty frameless 760x475 Qt Quick
// window, shown as soon as the toolkit is up.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\n"
        "Window { width: 760; height: 475; visible: true; flags: Qt.FramelessWindowHint }\n");
    if (engine.rootObjects().isEmpty()) return 1;
    return QGuiApplication::exec();
}
