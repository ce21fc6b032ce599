// Loads the real window over a LauncherWindow the test controls.
#pragma once

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>
#include <string>

#include "app/language.h"
#include "ui/launcher_window.h"
#include "app/window_assets.h"

struct WindowFixture {
    dunmarr::ui::LauncherWindow launcher;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;

    // language: "" for the source texts, or "fr" / "pl".
    explicit WindowFixture(const std::string& language = {}) {
        dunmarr::app::use_language(language);
        window = dunmarr::app::load_window(engine, launcher);
    }
    ~WindowFixture() { dunmarr::app::use_language({}); }

    QVariant get(const char* name) const { return window->property(name); }
    // The window's navigation: the open panel, and opening one as the player would.
    dunmarr::ui::LauncherWindow::Panel panel() const { return dunmarr::app::open_panel(*window); }
    void openPanel(dunmarr::ui::LauncherWindow::Panel p) { dunmarr::app::open_panel(*window, p); }
    template <class T = QObject>
    T* find(const char* objectName) const {
        return window->findChild<T*>(QString::fromLatin1(objectName));
    }

    // An item anywhere in the visual tree (Loader and Repeater items included); null when absent.
    QQuickItem* item(const char* objectName) const {
        return findItem(window->contentItem(), QLatin1String(objectName));
    }
    bool has(const char* objectName) const { return item(objectName) != nullptr; }
    QString text(const char* objectName) const {
        auto* i = item(objectName);
        return i ? i->property("text").toString() : QString();
    }

    // Shows the window so that it takes pointer input.
    bool show() {
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }
    // A left click in the middle of an item, delivered to the window as the pointer would.
    bool click(const char* objectName) {
        settle();
        auto* i = item(objectName);
        if (!i) return false;
        clickAt(i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
        return true;
    }
    // Lets the window lay out what changed (rows and columns place their items on the next frame).
    void settle() { QTest::qWait(20); }
    void clickAt(QPoint p) { QTest::mouseClick(window, Qt::LeftButton, {}, p); }
    QPoint centreOf(const char* objectName) const {
        auto* i = item(objectName);
        return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint()
                 : QPoint(-1, -1);
    }

  private:
    static QQuickItem* findItem(QQuickItem* root, QLatin1String name) {
        if (!root) return nullptr;
        if (root->objectName() == name) return root;
        for (auto* child : root->childItems())
            if (auto* found = findItem(child, name)) return found;
        return nullptr;
    }
};
