// The one way background work reaches the window: a handle that may be
// copied to any thread and runs a step later on the user-interface thread.
// The units that write the window's regions build their entry points on it
// (update_status for the status line, feed_tasks for the news and the online
// count, uninstall for its panel). When the window is gone by then, nothing
// happens: the window is the weak handle of every result.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace dunmarr::app {

class WindowNotifier {
  public:
    // `window`: the window, or a region of it (which goes with the window).
    explicit WindowNotifier(QObject* window) : window_(window) {}

    // Queues `step` to run on the window's thread; dropped when the window goes first.
    template <class F>
    void post(F&& step) const {
        QMetaObject::invokeMethod(window_, std::forward<F>(step), Qt::QueuedConnection);
    }

    // Asks the event loop to quit.
    void quit() const;

  private:
    QObject* window_;  // only touched on the user-interface thread
};

}  // namespace dunmarr::app
