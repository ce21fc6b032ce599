/*
 * Queues the application's quit on the window's thread, through post().
 */
#include "app/window_notifier.h"

#include <QCoreApplication>

namespace dunmarr::app {

void WindowNotifier::quit() const {
    post([] { QCoreApplication::quit(); });
}

}  // namespace dunmarr::app
