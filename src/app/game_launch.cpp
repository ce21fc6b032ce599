#include "app/game_launch.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/text/diagnostic.h"
#include "app/update_status.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

using ui::StatusRegion;

void report_launch_error(StatusRegion& window, const LaunchError& error) {
    write_diagnostic("", error.stderr_text());
    show_launch_failed(window, error.kind());
}

void launch_game(StatusRegion& window, const std::filesystem::path& game_dir,
                 const LaunchOptions& options) {
    show_launch_requested(window);
    auto started = start_game(game_dir);
    if (!started) {
        report_launch_error(window, started.error());
        return;
    }
    show_launching(window);

    std::function<void()> game_started = options.game_started;
    if (!game_started) game_started = [] { QCoreApplication::quit(); };
    // The timer belongs to the status region: when the window goes first, the watch ends with it.
    auto watch = std::make_shared<GameWatch>(std::move(*started), options.timing);
    auto* timer = new QTimer(&window);
    timer->setInterval(options.timing.poll);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, watch, game_started] {
        auto outcome = watch->poll();
        if (!outcome) return;
        timer->stop();
        timer->deleteLater();
        if (const auto* error = std::get_if<LaunchError>(&*outcome)) {
            report_launch_error(window, *error);
            return;
        }
        game_started();
    });
    timer->start();
}

}  // namespace dunmarr::app
