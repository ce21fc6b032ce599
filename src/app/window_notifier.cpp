#include "app/window_notifier.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/feed_tasks.h"
#include "app/update_controller.h"
#include "app/update_status.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {

// Queues f to run on the window's thread; dropped when the window goes first.
template <class F>
void post_to(ui::LauncherWindow* window, F&& f) {
    QMetaObject::invokeMethod(window, std::forward<F>(f), Qt::QueuedConnection);
}

}  // namespace

void WindowNotifier::update_progress(ProgressEvent event) const {
    post_to(window_, [w = window_, event = std::move(event)] { show_progress(*w->status(), event); });
}

void WindowNotifier::update_finished(std::shared_ptr<UpdateController> controller,
                                     UpdateResult<UpdateOutcome> result) const {
    post_to(window_, [w = window_, controller = std::move(controller),
                      result = std::move(result)] {
        controller->run_active.store(false);
        show_result(*w->status(), result);
    });
}

void WindowNotifier::update_abandoned(std::shared_ptr<UpdateController> controller) const {
    post_to(window_, [controller = std::move(controller)] { controller->run_active.store(false); });
}

void WindowNotifier::launcher_update_found() const {
    post_to(window_, [w = window_] { show_launcher_update_found(*w->status()); });
}

void WindowNotifier::launcher_download(ProgressEvent event) const {
    post_to(window_,
            [w = window_, event = std::move(event)] { show_launcher_download(*w->status(), event); });
}

void WindowNotifier::quit() const {
    post_to(window_, [] { QCoreApplication::quit(); });
}

void WindowNotifier::cache_cleared(std::shared_ptr<bool> busy, bool cleared) const {
    post_to(window_, [w = window_, busy = std::move(busy), cleared] {
        *busy = false;
        show_cache_result(*w->status(), cleared);
    });
}

void WindowNotifier::uninstalled(bool whole, std::function<void()> quit) const {
    post_to(window_, [w = window_, whole, quit = std::move(quit)] {
        if (!whole) w->uninstall()->setUninstallState(ui::LauncherWindow::UninstallState::Failed);
        else if (quit) quit();
        else QCoreApplication::quit();
    });
}

void WindowNotifier::online_count(std::int32_t count) const {
    post_to(window_, [w = window_, count] { show_online_count(*w->feeds(), count); });
}

void WindowNotifier::news(std::vector<NewsPost> posts) const {
    post_to(window_, [w = window_, posts = std::move(posts)] { show_news(*w->feeds(), posts); });
}

}  // namespace dunmarr::app
