// Running code on the user-interface thread from background work.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace dunmarr::app {

// Queues f to run on context's thread. When context is destroyed first, the
// closure is dropped: the window acts as the weak handle of every result.
template <class F>
void post_to(QObject* context, F&& f) {
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}

}  // namespace dunmarr::app
