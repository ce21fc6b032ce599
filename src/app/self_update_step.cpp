#include "app/self_update_step.h"

#include <QCoreApplication>
#include <cstdio>
#include <variant>

#include "core/base/constants.h"
#include "core/text/diagnostic.h"
#include "core/text/format.h"
#include "ui/launcher_window.h"
#include "app/post.h"

namespace dunmarr::app {

namespace {

using ui::LauncherWindow;

void show_download(LauncherWindow& w, const ProgressEvent& event) {
    const auto* e = std::get_if<ProgressEvent::Downloading>(&event.detail);
    if (!e) return;
    w.setProgress(e->bytes_total == 0
                      ? 1.0
                      : static_cast<double>(e->bytes_done) / static_cast<double>(e->bytes_total));
    if (e->speed > 0) w.setSpeedText(QString::fromStdString(format_speed(e->speed)));
}

}  // namespace

SelfUpdateOutcome run_self_update(LauncherWindow* window, const LauncherConfig& config,
                                  std::atomic<bool>& attempted, std::stop_token stop) {
    if (attempted.exchange(true)) return SelfUpdateOutcome::Continue;

    SelfUpdateOptions options;
    options.manifest_url = config.manifest_url;
    options.game_dir = config.game_dir;
    options.executable = config.executable;
    options.platform_key = config.platform_key;
    options.current_version = std::string(kLauncherVersion);
    options.public_key = config.update_public_key;
    options.http = config.http;
    SelfUpdateHooks hooks;
    hooks.found = [window] {
        post_to(window, [window] { window->setPhase(LauncherWindow::Phase::UpdatingLauncher); });
    };
    hooks.progress = [window](ProgressEvent event) {
        post_to(window, [window, event = std::move(event)] { show_download(*window, event); });
    };

    const SelfUpdateReport report = update_launcher(options, hooks, stop);
    if (report.failure) write_diagnostic("launcher self-update: ", *report.failure);
    if (report.outcome == SelfUpdateOutcome::Restarting)
        post_to(window, [] { QCoreApplication::quit(); });
    return report.outcome;
}

}  // namespace dunmarr::app
