/*
 * Turns what update runs, game launches and cache clearing report into property writes on the
 * window's status region. Background work calls StatusNotifier, whose methods pack their arguments
 * into closures; these run later on the user-interface thread and call the matching show function.
 * A run passes through show_run_started, which wipes marks of the run before, then show_progress
 * for its events, then show_result, which ends in Updated, UpToDate, Paused or Failed. The region
 * itself carries state between events: the busy seconds written by one decide whether a later one
 * may show a speed.
 */
#include "app/update_status.h"

#include <climits>
#include <string>
#include <variant>

#include "core/base/overloaded.h"
#include "core/text/diagnostic.h"
#include "core/text/format.h"
#include "app/display_path.h"
#include "app/update_controller.h"
#include "platform/folder.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {

using ui::LauncherWindow;
using ui::StatusRegion;

// An empty total counts as complete, which also keeps 0/0 away from the progress bar: 3 of 4 gives
// 0.75, 0 of 0 gives 1.0. A done above total is not clamped.
double fraction(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
}

// Counts past INT_MAX stick there instead of wrapping to a negative number: with a 32-bit int,
// 3000000000 becomes 2147483647.
int to_int(std::uint64_t n) {
    return static_cast<int>(std::min<std::uint64_t>(n, INT_MAX));
}

// Picks the message family for an error. Each case that needs details reads them with get_if and
// dereferences at once, so kind() must agree with the alternative the error holds.
LauncherWindow::UpdateFailure failure_of(const UpdateError& error) {
    switch (error.kind()) {
        case UpdateError::Kind::Http:
        case UpdateError::Kind::TooLarge:
            return LauncherWindow::UpdateFailure::Connection;
        case UpdateError::Kind::Io:
            // One Io error has two messages: the system error code decides between a file another
            // program holds and any other failed write.
            return platform::held_by_another_program(error.get_if<UpdateError::Io>()->source)
                       ? LauncherWindow::UpdateFailure::FileInUse
                       : LauncherWindow::UpdateFailure::WriteFailed;
        case UpdateError::Kind::Manifest:
            return LauncherWindow::UpdateFailure::BadFileList;
        case UpdateError::Kind::DiskSpace:
            return LauncherWindow::UpdateFailure::DiskSpace;
        case UpdateError::Kind::Untrusted:
            switch (error.get_if<UpdateError::Untrusted>()->check) {
                case UpdateError::Untrusted::Check::Signature:
                    return LauncherWindow::UpdateFailure::NotSigned;
                case UpdateError::Untrusted::Check::Rollback:
                    return LauncherWindow::UpdateFailure::Rollback;
                case UpdateError::Untrusted::Check::Expired:
                    return LauncherWindow::UpdateFailure::Expired;
            }
            // Reached only if check holds a value the inner switch does not list; without this
            // return, control would run on into the HttpStatus case, which expects a different
            // alternative.
            return LauncherWindow::UpdateFailure::NotSigned;
        case UpdateError::Kind::HttpStatus: {
            // The server failing or too busy, whichever document it was asked for.
            const auto status = error.get_if<UpdateError::HttpStatus>()->status;
            // 503, 429 (too many requests) and 408 (request timeout) count as the server's
            // trouble; other statuses, such as 404, fall to MissingFile below.
            if (status >= 500 || status == 429 || status == 408)
                return LauncherWindow::UpdateFailure::ServerError;
            return LauncherWindow::UpdateFailure::MissingFile;
        }
        case UpdateError::Kind::HashMismatch:
        case UpdateError::Kind::SizeMismatch:
        case UpdateError::Kind::Paused:  // a pause is shown as paused, never as a failure
            return LauncherWindow::UpdateFailure::MissingFile;
    }
    return LauncherWindow::UpdateFailure::MissingFile;
}

LauncherWindow::LaunchFailure failure_of(LaunchError::Kind kind) {
    switch (kind) {
        case LaunchError::Kind::NotFound:
            return LauncherWindow::LaunchFailure::ExeMissing;
        case LaunchError::Kind::WineMissing:
            return LauncherWindow::LaunchFailure::WineMissing;
        case LaunchError::Kind::SpawnFailed:
            return LauncherWindow::LaunchFailure::StartFailed;
        case LaunchError::Kind::QuitEarly:
            return LauncherWindow::LaunchFailure::ExitedEarly;
    }
    return LauncherWindow::LaunchFailure::StartFailed;
}

}  // namespace

// File numbers, sizes and the file name are not reset here; they keep their old values until a
// CheckingFiles or Downloading event writes them.
void show_run_started(StatusRegion& w) {
    w.setPhase(LauncherWindow::Phase::Starting);
    w.setLaunchError(LauncherWindow::LaunchFailure::None);
    w.setCacheResult(LauncherWindow::CacheResult::None);
    w.setProgress(0.0);
    w.setSpeedText({});
    w.setOfflineVersion({});
    // Said again by this run's fetching ahead, if still so.
    w.setNextVersion({});
    w.setBusySeconds(0);
}

void show_progress(StatusRegion& w, const ProgressEvent& event) {
    // std::visit needs a branch for every alternative of the event's detail, so a new kind of
    // progress event does not compile until it is handled here.
    std::visit(Overloaded{
                   [&](const ProgressEvent::CheckingForUpdates&) {
                       w.setPhase(LauncherWindow::Phase::CheckingUpdates);
                   },
                   [&](const ProgressEvent::CheckingFiles& e) {
                       w.setPhase(LauncherWindow::Phase::CheckingFiles);
                       w.setFileIndex(to_int(e.done));
                       w.setFileCount(to_int(e.total));
                       w.setProgress(fraction(e.done, e.total));
                   },
                   [&](const ProgressEvent::Downloading& e) {
                       w.setPhase(LauncherWindow::Phase::Downloading);
                       w.setFileIndex(to_int(e.file_number));
                       w.setFileCount(to_int(e.file_total));
                       w.setDownloadedSize(utf8_text(format_size(e.bytes_done)));
                       w.setTotalSize(utf8_text(format_size(e.bytes_total)));
                       // Only the part after the last slash is shown: "data/maps/a.bin" becomes
                       // "a.bin", and a name without a slash stays whole.
                       const auto slash = e.current_file.rfind('/');
                       w.setCurrentFile(utf8_text(slash == std::string::npos
                                                      ? e.current_file
                                                      : e.current_file.substr(slash + 1)));
                       w.setRepairing(e.repairing);
                       w.setProgress(fraction(e.bytes_done, e.bytes_total));
                       // No speed is shown while the run waits for a busy service.
                       QString speed;
                       // Reads the wait that the Busy branch stored. A download event does not
                       // clear that wait itself, so the speed returns only once the busy seconds
                       // are back at 0. The remaining time is appended only to a shown speed.
                       if (e.speed > 0 && w.busySeconds() == 0) {
                           speed = utf8_text(format_speed(e.speed));
                           if (e.eta)
                               speed += QStringLiteral("  ·  ") + utf8_text(format_eta(*e.eta));
                       }
                       w.setSpeedText(speed);
                   },
                   [&](const ProgressEvent::Busy& e) {
                       // A wait already over may count below zero. It is raised to 0 before the
                       // unsigned cast, since -1 would otherwise turn into a huge number that
                       // to_int caps at INT_MAX.
                       w.setBusySeconds(to_int(static_cast<std::uint64_t>(
                           std::max<std::chrono::seconds::rep>(e.left.count(), 0))));
                       if (w.busySeconds() > 0) w.setSpeedText({});
                   },
               },
               event.detail);
}

// Speed, offline version and wait are cleared for every outcome, a pause included. In each branch
// the phase is set last, so code reacting to the phase change finds the other figures already in
// place.
void show_result(StatusRegion& w, const UpdateResult<UpdateOutcome>& result,
                 const std::string& offline_version) {
    w.setSpeedText({});
    w.setOfflineVersion({});
    w.setBusySeconds(0);
    if (result) {
        w.setProgress(1.0);
        w.setNewVersion(utf8_text(result->version));
        // Files taken away change the folder as much as files brought.
        if (result->files_removed > 0)
            write_diagnostic("update: ", std::to_string(result->files_removed) +
                                             (result->files_removed == 1 ? " file" : " files") +
                                             " no longer published removed");
        // Two files removed and none downloaded still gives Updated; only 0 and 0 gives UpToDate.
        w.setPhase(result->files_downloaded > 0 || result->files_removed > 0
                       ? LauncherWindow::Phase::Updated
                       : LauncherWindow::Phase::UpToDate);
        return;
    }
    const UpdateError& error = result.error();
    // Leaves before the diagnostic line and the failure fields, and keeps the progress reached so
    // far.
    if (error.kind() == UpdateError::Kind::Paused) {
        w.setPhase(LauncherWindow::Phase::Paused);
        return;
    }
    write_diagnostic("update failed: ", error.display_text());
    show_failure(w, error, offline_version);
}

void show_next_release(StatusRegion& w, const NextRelease& release) {
    // The raw tick count of activates_at, in whatever unit that time point uses. show_run_started
    // withdraws the announcement by emptying the version alone, so this number may outlast it.
    w.setNextAppliesAt(release.activates_at.time_since_epoch().count());
    w.setNextVersion(utf8_text(release.version));
}

void show_failure(StatusRegion& w, const UpdateError& error, const std::string& offline_version) {
    // The shortfall, not the full need: 500 needed with 300 available shows 200. If available has
    // caught up, it shows 0 rather than a wrapped or negative difference.
    if (const auto* space = error.get_if<UpdateError::DiskSpace>())
        w.setSpaceNeeded(utf8_text(
            format_size(space->needed > space->available ? space->needed - space->available : 0)));
    // Set for every Io error, not just for a file in use; other errors leave the earlier name
    // standing.
    if (const auto* io = error.get_if<UpdateError::Io>())
        w.setHeldFile(display_path(io->path.filename()));
    w.setUpdateFailure(failure_of(error));
    w.setOfflineVersion(utf8_text(offline_version));
    w.setPhase(LauncherWindow::Phase::Failed);
}


void show_launcher_update_found(StatusRegion& w) {
    w.setPhase(LauncherWindow::Phase::UpdatingLauncher);
}

// Does not touch the phase, so show_launcher_update_found has to come first. Events other than
// Downloading are ignored.
void show_launcher_download(StatusRegion& w, const ProgressEvent& event) {
    const auto* e = std::get_if<ProgressEvent::Downloading>(&event.detail);
    if (!e) return;
    w.setProgress(fraction(e->bytes_done, e->bytes_total));
    // A speed of 0 keeps the last text, whereas show_progress would blank it.
    if (e->speed > 0) w.setSpeedText(utf8_text(format_speed(e->speed)));
}

void show_launch_requested(StatusRegion& w) {
    w.setLaunchError(LauncherWindow::LaunchFailure::None);
    w.setCacheResult(LauncherWindow::CacheResult::None);
}

// Launching is on during the preparation as well; the second flag only tells this stage from the
// game's own start, and show_launching drops it.
void show_preparing_wine(StatusRegion& w) {
    w.setPreparingWine(true);
    w.setLaunching(true);
}

void show_launching(StatusRegion& w) {
    w.setPreparingWine(false);
    w.setLaunching(true);
}

// Clears both flags, so it fits a failure during Wine's preparation as well as one after
// show_launching.
void show_launch_failed(StatusRegion& w, LaunchError::Kind kind) {
    w.setPreparingWine(false);
    w.setLaunching(false);
    w.setLaunchError(failure_of(kind));
}

// The result stays until show_run_started or show_launch_requested resets it.
void show_cache_result(StatusRegion& w, bool cleared) {
    w.setCacheResult(cleared ? LauncherWindow::CacheResult::Cleared
                             : LauncherWindow::CacheResult::Failed);
}

StatusNotifier::StatusNotifier(StatusRegion* status) : status_(status), post_(status) {}

// The closure owns the event but holds the region as a bare pointer, which is sound only because
// post_ drops closures once the window is gone.
void StatusNotifier::update_progress(ProgressEvent event) const {
    post_.post([s = status_, event = std::move(event)] { show_progress(*s, event); });
}

void StatusNotifier::update_finished(std::shared_ptr<UpdateController> controller,
                                     UpdateResult<UpdateOutcome> result,
                                     std::string offline_version) const {
    post_.post([s = status_, controller = std::move(controller), result = std::move(result),
                offline = std::move(offline_version)] {
        // The flag goes down before the result shows: start_update_run refuses while it is set, so
        // a run requested in reaction to the final phase would otherwise be lost. The captured
        // shared_ptr keeps the controller alive until then.
        controller->run_active.store(false);
        show_result(*s, result, offline);
    });
}

void StatusNotifier::next_release_ready(NextRelease release) const {
    post_.post([s = status_, release = std::move(release)] { show_next_release(*s, release); });
}

// Touches no status property, so the line keeps showing what it last showed.
void StatusNotifier::update_abandoned(std::shared_ptr<UpdateController> controller) const {
    post_.post([controller = std::move(controller)] { controller->run_active.store(false); });
}

void StatusNotifier::launcher_update_found() const {
    post_.post([s = status_] { show_launcher_update_found(*s); });
}

void StatusNotifier::launcher_download(ProgressEvent event) const {
    post_.post([s = status_, event = std::move(event)] { show_launcher_download(*s, event); });
}

// busy points to a plain bool, not an atomic, so it is written inside the closure on the
// user-interface thread and not by the calling worker.
void StatusNotifier::cache_cleared(std::shared_ptr<bool> busy, bool cleared) const {
    post_.post([s = status_, busy = std::move(busy), cleared] {
        *busy = false;
        show_cache_result(*s, cleared);
    });
}

}  // namespace dunmarr::app
