// The progress the program's button on the taskbar shows while it works
// (Windows: ITaskbarList3, a bar drawn behind the button; other systems have
// no such bar, and there this does nothing).
#pragma once

#include <cstdint>
#include <memory>

namespace dunmarr::platform {

enum class TaskbarState {
    None,    // no bar
    Normal,  // a bar of the fraction done
    Paused,  // the bar, in the system's colour for paused work
    Error,   // the bar, in the system's colour for failed work
};

// The bar of one top-level window's button. Created, used and destroyed on
// that window's (the user-interface) thread.
class TaskbarProgress {
  public:
    // `window`: the window's native handle (an HWND on Windows).
    explicit TaskbarProgress(std::uintptr_t window);
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // Shows `state` with the bar at `fraction` (0 to 1, clamped; not used for
    // None). A button the taskbar has not made yet, or a taskbar that is not
    // there, shows nothing, and the next call tries again.
    void show(TaskbarState state, double fraction);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dunmarr::platform
