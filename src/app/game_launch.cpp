#include "app/game_launch.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/text/diagnostic.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {
using ui::LauncherWindow;

LauncherWindow::LaunchFailure window_value(LaunchError::Kind kind) {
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

void report_launch_error(LauncherWindow& window, const LaunchError& error) {
    write_diagnostic("", error.stderr_text());
    window.setLaunchError(window_value(error.kind()));
}

void launch_game(LauncherWindow& window, const std::filesystem::path& game_dir,
                 const LaunchOptions& options) {
    window.setLaunchError(LauncherWindow::LaunchFailure::None);
    window.setCacheResult(LauncherWindow::CacheResult::None);

    auto started = start_game(game_dir);
    if (!started) {
        report_launch_error(window, started.error());
        return;
    }
    window.setLaunching(true);

    std::function<void()> game_started = options.game_started;
    if (!game_started) game_started = [] { QCoreApplication::quit(); };
    // The timer belongs to the window: when the window goes first, the watch ends with it.
    auto watch = std::make_shared<GameWatch>(std::move(*started), options.timing);
    auto* timer = new QTimer(&window);
    timer->setInterval(options.timing.poll);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, watch, game_started] {
        auto outcome = watch->poll();
        if (!outcome) return;
        timer->stop();
        timer->deleteLater();
        if (const auto* error = std::get_if<LaunchError>(&*outcome)) {
            window.setLaunching(false);
            report_launch_error(window, *error);
            return;
        }
        game_started();
    });
    timer->start();
}

}  // namespace dunmarr::app
