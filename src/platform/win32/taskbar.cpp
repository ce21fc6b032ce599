// The taskbar button's progress bar through the shell's ITaskbarList3.
#include <windows.h>  // before the headers that build on it

#include <shobjidl.h>

#include <algorithm>

#include "platform/taskbar.h"

namespace dunmarr::platform {

struct TaskbarProgress::State {
    HWND window = nullptr;
    ITaskbarList3* list = nullptr;  // made at the first show that can make it
    bool com = false;               // this object's CoInitializeEx to undo
};

TaskbarProgress::TaskbarProgress(std::uintptr_t window) : state_(std::make_unique<State>()) {
    state_->window = reinterpret_cast<HWND>(window);
    // The toolkit has usually set up COM on this thread already (S_FALSE);
    // each success is undone once.
    state_->com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

TaskbarProgress::~TaskbarProgress() {
    if (state_->list) state_->list->Release();
    if (state_->com) ::CoUninitialize();
}

void TaskbarProgress::show(TaskbarState state, double fraction) {
    if (state_->window == nullptr) return;
    if (state_->list == nullptr) {
        ITaskbarList3* list = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITaskbarList3, reinterpret_cast<void**>(&list))))
            return;
        if (FAILED(list->HrInit())) {
            list->Release();
            return;
        }
        state_->list = list;
    }
    TBPFLAG flag = TBPF_NOPROGRESS;
    switch (state) {
        case TaskbarState::None:
            flag = TBPF_NOPROGRESS;
            break;
        case TaskbarState::Normal:
            flag = TBPF_NORMAL;
            break;
        case TaskbarState::Paused:
            flag = TBPF_PAUSED;
            break;
        case TaskbarState::Error:
            flag = TBPF_ERROR;
            break;
    }
    // The state first: setting a value turns only "no bar" into a normal one.
    if (FAILED(state_->list->SetProgressState(state_->window, flag)) || state == TaskbarState::None)
        return;
    constexpr ULONGLONG kSteps = 1000;
    const double done = std::clamp(fraction, 0.0, 1.0);
    state_->list->SetProgressValue(state_->window, static_cast<ULONGLONG>(done * kSteps), kSteps);
}

}  // namespace dunmarr::platform
