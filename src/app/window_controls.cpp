#include "app/window_controls.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {
// The system's move loop swallows the real release, so the header would stay
// pressed; a synthetic release at the press position ends it.
void drag(QQuickWindow* window, QPointF pos) {
    window->startSystemMove();
    QTimer::singleShot(0, window, [window, pos] {
        QMouseEvent release(QEvent::MouseButtonRelease, pos, window->mapToGlobal(pos), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    });
}
}  // namespace

void connect_window_controls(ui::LauncherWindow& launcher, QQuickWindow& window) {
    QObject::connect(&launcher, &ui::LauncherWindow::dragWindow, &window,
                     [w = &window](qreal x, qreal y) { drag(w, QPointF(x, y)); });
    QObject::connect(&launcher, &ui::LauncherWindow::minimizeWindow, &window,
                     [w = &window] { w->showMinimized(); });
    QObject::connect(&launcher, &ui::LauncherWindow::closeWindow, &window,
                     [] { QCoreApplication::quit(); });
}

}  // namespace dunmarr::app
