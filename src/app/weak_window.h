// A weak handle to the window for threads that may outlive it (the game watch).
// Runtime tasks do not need it: the runtime is joined before the window goes.
#pragma once

#include <QObject>
#include <memory>
#include <mutex>
#include <utility>

#include "launcher_window.h"
#include "post.h"

namespace dunmarr::app {

class WeakWindow {
  public:
    // User-interface thread.
    explicit WeakWindow(ui::LauncherWindow& window) : state_(std::make_shared<State>()) {
        state_->window = &window;
        QObject::connect(&window, &QObject::destroyed, [state = state_] {
            std::lock_guard lock(state->mutex);
            state->window = nullptr;
        });
    }

    // Runs f(window) on the window's thread; dropped when the window is gone
    // before or while the closure waits. Any thread.
    template <class F>
    void post(F f) const {
        std::lock_guard lock(state_->mutex);
        if (auto* w = state_->window) post_to(w, [w, f = std::move(f)]() mutable { f(*w); });
    }

  private:
    struct State {
        std::mutex mutex;
        ui::LauncherWindow* window = nullptr;  // guarded by mutex
    };
    std::shared_ptr<State> state_;
};

}  // namespace dunmarr::app
