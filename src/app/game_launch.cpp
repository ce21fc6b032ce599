#include "app/game_launch.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/diagnostic.h"
#include "app/update_status.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

using ui::StatusRegion;

void report_launch_error(StatusRegion& window, const LaunchError& error) {
    write_diagnostic("", error.stderr_text());
    show_launch_failed(window, error.kind());
}

namespace {

// Each line a program wrote to standard error, as one diagnostic line.
void log_error_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) write_diagnostic("wine: ", line);
}

// Polls `program` (collecting its standard error) every `interval` on a timer
// of the status region (so that it ends with the window) and calls `done` once
// with the exit code, or with nullopt when the process cannot be asked or is
// still running at `limit`.
void when_ended(StatusRegion& window, std::shared_ptr<StartedProgram> program,
                std::chrono::milliseconds interval, std::chrono::milliseconds limit,
                std::function<void(std::optional<std::uint32_t>)> done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto* timer = new QTimer(&window);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, &window, [timer, program, deadline, done] {
        std::error_code ec;
        program->collect_errors();
        auto code = program->process.try_wait(ec);
        if (!code && !ec && std::chrono::steady_clock::now() < deadline) return;
        timer->stop();
        timer->deleteLater();
        done(code);
    });
    timer->start();
}

void start_and_watch(StatusRegion& window, const std::filesystem::path& game_dir,
                     const LaunchOptions& options) {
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
            log_error_lines(watch->error_lines());
            return;
        }
        game_started();
    });
    timer->start();
}

}  // namespace

void launch_game(StatusRegion& window, const std::filesystem::path& game_dir,
                 const LaunchOptions& options) {
    show_launch_requested(window);
    std::error_code ec;
    auto setup = start_prefix_setup(game_dir, ec);
    if (!setup) {
        if (ec) write_diagnostic("could not set up the Wine prefix: ", ec.message());
        start_and_watch(window, game_dir, options);
        return;
    }
    // Wine's first start sets up its prefix, which takes a while and shows
    // windows of its own; the game starts once it is done.
    show_preparing_wine(window);
    auto program = std::make_shared<StartedProgram>(std::move(*setup));
    when_ended(window, program, options.timing.poll, options.timing.prefix_setup,
               [&window, program, game_dir, options](std::optional<std::uint32_t> code) {
                   if (!code) {
                       write_diagnostic("wine prefix: ",
                                        "still being set up; the game starts all the same");
                       std::move(program->process).detach();
                       program->errors.reset();  // what it writes from now on goes nowhere
                   } else if (*code != 0) {
                       write_diagnostic("wine prefix: ",
                                        "the setup failed (" + exit_status_text(*code) + ")");
                       log_error_lines(program->error_lines());
                   }
                   start_and_watch(window, game_dir, options);
               });
}

}  // namespace dunmarr::app
