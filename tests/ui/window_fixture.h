// Loads the real window over a LauncherWindow the test controls.
#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

#include "launcher_window.h"

struct WindowFixture {
    // Declared before the engine, so the QML objects bound to it are destroyed first.
    dunmarr::ui::LauncherWindow launcher;
    QQmlApplicationEngine engine;
    // Stays null if loading fails; get() and find() dereference it, so tests check it first.
    QQuickWindow* window = nullptr;

    WindowFixture() {
        // Has to precede load(), which creates the root object with these properties.
        engine.setInitialProperties({{QStringLiteral("launcher"), QVariant::fromValue(&launcher)}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/DunMarr/Main.qml")));
        if (!engine.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    }
    QVariant get(const char* name) const { return window->property(name); }
    template <class T = QObject>
    T* find(const char* objectName) const { return window->findChild<T*>(QString::fromLatin1(objectName)); }
};
