// No taskbar progress on POSIX desktops.
#include "platform/taskbar.h"

namespace dunmarr::platform {

struct TaskbarProgress::State {};

TaskbarProgress::TaskbarProgress(std::uintptr_t) {}
TaskbarProgress::~TaskbarProgress() = default;
void TaskbarProgress::show(TaskbarState, double) {}

}  // namespace dunmarr::platform
