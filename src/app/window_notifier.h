// The one way background work reaches the window. Each entry point may be
// called from any thread; its effect runs later on the user-interface thread,
// in the unit that writes that region of the window (update_status for the
// status line, feed_tasks' rows for the news and the online count). When the
// window is gone by then, nothing happens: the window is the weak handle of
// every result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/download/progress.h"
#include "core/feeds/feeds.h"
#include "core/update/update_run.h"

namespace dunmarr::ui {
class LauncherWindow;
}

namespace dunmarr::app {

struct UpdateController;

class WindowNotifier {
  public:
    explicit WindowNotifier(ui::LauncherWindow* window) : window_(window) {}

    void update_progress(ProgressEvent event) const;
    // The run is over: clears the controller's run-active flag, then shows the
    // result, in one step, so that a run started in between (Check files)
    // cannot have its state overwritten by this result.
    void update_finished(std::shared_ptr<UpdateController> controller,
                         UpdateResult<UpdateOutcome> result) const;
    // The run ends without a result: the launcher restarts as its new version.
    void update_abandoned(std::shared_ptr<UpdateController> controller) const;

    void launcher_update_found() const;
    void launcher_download(ProgressEvent event) const;
    // Asks the event loop to quit.
    void quit() const;

    // Clears the tool's busy flag and shows the result.
    void cache_cleared(std::shared_ptr<bool> busy, bool cleared) const;

    // The uninstall is over: calls quit (none: quits the event loop) when
    // everything went, else shows the failure.
    void uninstalled(bool whole, std::function<void()> quit) const;

    void online_count(std::int32_t count) const;
    void news(std::vector<NewsPost> posts) const;

  private:
    ui::LauncherWindow* window_;  // only touched on the user-interface thread
};

}  // namespace dunmarr::app
