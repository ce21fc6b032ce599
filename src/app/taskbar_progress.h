// The status line's progress on the window's taskbar button (Windows; the
// platform shows nothing elsewhere). User-interface thread.
#pragma once

#include <QWindow>

#include "platform/taskbar.h"

namespace dunmarr::ui {
class StatusRegion;
}

namespace dunmarr::app {

// What the taskbar button shows for the status line: the bar of a check,
// a download or a launcher update; paused at its place; a full bar in the
// error colour for a failed run; none otherwise (starting, up to date).
struct TaskbarShown {
    platform::TaskbarState state = platform::TaskbarState::None;
    double fraction = 0.0;
    bool operator==(const TaskbarShown&) const = default;
};
TaskbarShown taskbar_shown(const ui::StatusRegion& status);

// Keeps `window`'s taskbar button showing taskbar_shown(status) as the
// status line changes, for as long as the window exists.
void follow_on_taskbar(ui::StatusRegion& status, QWindow& window);

}  // namespace dunmarr::app
