#include <windows.h>  // before the headers that build on it

#include <io.h>

#include <cstdio>
#include <mutex>

#include "platform/console.h"

namespace dunmarr::platform {

// The system calls the console handler on a thread it creates for each event.
struct InterruptWatch::State {
    std::function<void(int)> on_interrupt;
    int count = 0;                 // guarded by watch_mutex
    std::function<void()> notify;  // what the handler calls
};

namespace {

std::mutex watch_mutex;
std::function<void()>* active = nullptr;  // guarded by watch_mutex

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: {
            std::lock_guard lock(watch_mutex);
            if (active == nullptr) return FALSE;
            (*active)();
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void(int count)> on_interrupt)
    : state_(std::make_unique<State>()) {
    state_->on_interrupt = std::move(on_interrupt);
    State* s = state_.get();
    s->notify = [s] { s->on_interrupt(++s->count); };
    std::lock_guard lock(watch_mutex);
    active = &s->notify;
    ::SetConsoleCtrlHandler(&on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(&on_console_event, FALSE);
    std::lock_guard lock(watch_mutex);
    active = nullptr;
}

bool stderr_is_terminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

namespace {
// Whether a standard handle leads anywhere (a file, a pipe, a console).
bool leads_somewhere(DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
}  // namespace

void use_parent_console() {
    const bool out = leads_somewhere(STD_OUTPUT_HANDLE);
    const bool err = leads_somewhere(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from no console
    // The C streams were set up at start from the handles there were then.
    if (!out && std::freopen("CONOUT$", "w", stdout) == nullptr) return;
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace dunmarr::platform
