#include "app/launcher_app.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/arguments.h"
#include "core/base/constants.h"
#include "core/files/log_file.h"
#include "core/install/install.h"
#include "core/launcher_config.h"
#include "core/text/diagnostic.h"
#include "app/display_path.h"
#include "app/feed_tasks.h"
#include "app/game_launch.h"
#include "app/install_panel.h"
#include "app/language.h"
#include "ui/launcher_window.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/process.h"
#include "platform/rendering.h"
#include "platform/preferred_languages.h"
#include "app/player_settings.h"
#include "app/preview.h"
#include "app/runtime.h"
#include "app/single_instance.h"
#include "app/startup_steps.h"
#include "app/taskbar_progress.h"
#include "app/tool_actions.h"
#include "app/uninstall.h"
#include "app/update_controller.h"
#include "app/update_task.h"
#include "app/window_assets.h"
#include "app/window_controls.h"

Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

namespace dunmarr::app {

namespace {

using ui::LauncherWindow;

// The toolkit reports a window system it cannot start as a fatal message; the
// launcher turns that into its own error line and exit status.
QtMessageHandler previous_handler = nullptr;

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Error: %s\n", qPrintable(message));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previous_handler) previous_handler(type, context, message);
}

int fail(const char* what) {
    std::fprintf(stderr, "Error: %s\n", what);
    return 1;
}

// The copy this launcher was installed from goes, in the background.
void start_old_copy_removal(Runtime& runtime, const std::filesystem::path& old_path,
                            const std::optional<std::filesystem::path>& executable) {
    runtime.spawn([old_path, executable](std::stop_token stop) {
        if (auto removed = remove_old_launcher(old_path, executable, stop); !removed)
            write_diagnostic("could not delete the original launcher: ",
                             removed.error().display_text());
    });
}

// Starts the launcher (`executable`) with `args` in the current folder and
// lets it run on; a failure is one diagnostic line after `failure`.
bool start_again(const std::filesystem::path& executable, const std::vector<platform::OsString>& args,
                 std::string_view failure) {
    std::error_code ec;
    auto process = platform::Process::start(executable, args, std::filesystem::current_path(ec), ec);
    if (!process) {
        write_diagnostic(failure, ec.message());
        return false;
    }
    std::move(*process).detach();
    return true;
}

// The graphics card passed the check before start-up but the window's scene
// graph still cannot start on it (a driver that fails later, a device that is
// lost): rather than a blank window, the launcher starts once more, drawing in
// software, and this one ends. Without the handler the toolkit would show its
// own message box and end the program. The new launcher is started as this
// one's successor: it waits for this one to release the game folder, and does
// not look for a launcher update again.
void restart_in_software_on_failure(QQuickWindow& window, bool software,
                                    const std::vector<platform::OsString>& raw_args,
                                    const std::optional<std::filesystem::path>& executable) {
    QObject::connect(
        &window, &QQuickWindow::sceneGraphError, &window,
        [software, raw_args, executable](QQuickWindow::SceneGraphError, const QString& message) {
            write_diagnostic("the window cannot be drawn: ", message.toStdString());
            if (software || !executable) {
                QApplication::exit(1);
                return;
            }
            qputenv("DUNMARR_SOFTWARE_RENDERING", "1");
            std::vector<platform::OsString> args(raw_args.begin() + 1, raw_args.end());
            if (!parse_arguments(raw_args).successor) args.push_back(successor_argument());
            if (!start_again(*executable, args, "could not start again with software rendering: ")) {
                QApplication::exit(1);
                return;
            }
            write_diagnostic("", "started again with software rendering");
            QApplication::exit(0);
        });
}

// "Uninstall…" in the settings: the launcher starts again as "--uninstall",
// which asks in its own window, and ends. The new one is this one's
// successor: it waits for this one to release the game folder, and when the
// player cancels, starts the launcher again.
void restart_for_uninstall(const std::optional<std::filesystem::path>& executable) {
    if (executable &&
        start_again(*executable,
                    {std::filesystem::path("--uninstall").native(), successor_argument()},
                    "could not start the uninstall: "))
        QApplication::exit(0);
}

// Starts the launcher again as a player would, once this one has ended (its
// successor, which looks for no launcher update: this one did).
void restart_normally(const std::optional<std::filesystem::path>& executable) {
    if (executable)
        start_again(*executable, {successor_argument()}, "could not start the launcher again: ");
}

void connect_update_actions(LauncherWindow& w,
                            const std::shared_ptr<UpdateController>& controller) {
    const auto& game_dir = controller->config.game_dir;
    QObject::connect(w.status(), &ui::StatusRegion::resumeUpdate, &w,
                     [&w, controller] { start_update_run(controller, w, false); });
    QObject::connect(&w, &LauncherWindow::checkFiles, &w,
                     [&w, controller] { start_update_run(controller, w, true); });
    QObject::connect(w.status(), &ui::StatusRegion::pauseUpdate, &w,
                     [controller] { controller->pause(); });
    QObject::connect(w.status(), &ui::StatusRegion::play, &w,
                     [&w, game_dir] { launch_game(*w.status(), game_dir); });
    QObject::connect(
        &w, &LauncherWindow::clearCache, &w,
        [&w, &runtime = controller->runtime, game_dir, busy = std::make_shared<bool>(false)] {
            clear_game_cache(runtime, w, game_dir, busy);
        });
    QObject::connect(&w, &LauncherWindow::openGameFolder, &w,
                     [&w, game_dir] { open_game_folder(w, game_dir); });
}

// "--help" and "--version": what a program prints for them, on standard output.
int print_help_or_version(bool help, const std::filesystem::path& program) {
    platform::use_parent_console();
    if (!help) {
        std::printf("%s\n", std::string(kLauncherVersion).c_str());
    } else {
        const std::string name =
            program.empty() ? "dunmarr-launcher" : platform::path_text(program);
        std::printf(
            "usage: %s [--uninstall [--quiet]]\n"
            "Keeps the game folder identical to what the update service publishes and\n"
            "starts the game. Without arguments it opens its window.\n"
            "  --uninstall          asks in the window, then removes the launcher, its\n"
            "                       shortcuts and, when ticked, the game folder\n"
            "  --uninstall --quiet  removes the launcher and its shortcuts, no window;\n"
            "                       the game folder stays\n"
            "  --help, -h           prints this\n"
            "  --version            prints the launcher's version\n"
            "environment:\n"
            "  LAUNCHER_GAME_DIR           the game folder (default: the launcher's own)\n"
            "  LAUNCHER_MANIFEST_URL       the manifest's address (default: the build's)\n"
            "  DUNMARR_SOFTWARE_RENDERING  1 to draw in software, 0 with the graphics card\n"
            "  MOCK                        a preview screen with sample data (\"ready\", ...)\n",
            name.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// "--uninstall --quiet": everything but the game folder, without a question.
int quiet_uninstall(const LauncherConfig& config) {
    // The lines go to the log too: the system's quiet command has no console.
    if (!is_installed(config)) {
        write_diagnostic("uninstall: ", "this launcher is not installed in a game folder");
        return 1;
    }
    const auto instance = claim_instance(config, false);
    if (!instance) {
        write_diagnostic("uninstall: ", "the launcher of this game folder is running; close it first");
        return 1;
    }
    const UninstallContext context{
        .game_dir = config.game_dir, .executable = config.executable, .icon = shortcut_icon()};
    const auto summary = uninstall_launcher(context, false);
    if (summary.finishing && !start_finishing_copy(*summary.finishing)) return 1;
    return summary.whole ? 0 : 1;
}

}  // namespace

int run_launcher(int argc, char** argv, std::span<const std::string_view> trusted_keys) {
    previous_handler = qInstallMessageHandler(message_handler);
    // Taken before the toolkit removes the options it knows from argv.
    const auto raw_args = platform::raw_arguments(argc, argv);
    const auto args = parse_arguments(raw_args);
    // Before anything else: no window, no log, no game folder.
    if (args.help || args.version)
        return print_help_or_version(
            args.help, raw_args.empty() ? std::filesystem::path()
                                        : std::filesystem::path(raw_args[0]).filename());
    const LauncherConfig config = read_launcher_config(trusted_keys);
    // Every diagnostic line also goes to the log, for a program without a console.
    std::optional<LogFile> log;
    const auto forget_log = qScopeGuard([] { set_diagnostic_log({}); });
    if (config.log_file) {
        log.emplace(*config.log_file);
        set_diagnostic_log([&log](std::string_view line) { log->append(line); });
    }
    // An uninstall without the window: the temporary copy that finishes one,
    // and the system's quiet uninstall command.
    if (args.finish_uninstall || args.delete_folder) return finish_uninstall(args);
    if (args.uninstall && args.quiet) return quiet_uninstall(config);
    // Qt Quick's software renderer where the graphics hardware cannot draw the
    // window: it starts faster and in less memory than OpenGL drawn on the CPU.
    // DUNMARR_SOFTWARE_RENDERING=1 asks for it, =0 for the graphics API.
    const auto software_setting = platform::env_unicode("DUNMARR_SOFTWARE_RENDERING");
    const bool software = software_setting == "1" ||
                          (software_setting != "0" && !platform::hardware_rendering_usable());
    if (software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // QApplication rather than QGuiApplication: the folder picker is a widget dialog.
    QApplication app(argc, argv);
    QApplication::setApplicationName(utf8_text(kProductName));

    load_window_assets();
    const auto preview = platform::env_unicode("MOCK");
    // One launcher per game folder: the game folder is this one's from here on
    // (its settings are read and written only while it holds it).
    std::unique_ptr<platform::InstanceLock> instance;  // outlives the window that it raises
    if (!preview) {
        instance = claim_instance(config, args.waits_for_game_folder());
        if (!instance) {
            // The launcher already running shows its window instead; an
            // uninstall says that it could not go ahead.
            if (!args.uninstall) return 0;
            write_diagnostic("uninstall: ", "the launcher of this game folder is running; close it first");
            return 1;
        }
    }
    // The player's settings of an installed launcher; a preview shows samples.
    std::optional<PlayerSettings> settings;
    if (!preview && is_installed(config)) settings.emplace(config.game_dir);
    // The language is chosen before the window is built; the player may change it later.
    use_language(settings ? settings->language()
                          : choose_language(platform::preferred_ui_languages()));

    LauncherWindow launcher;
    QQmlApplicationEngine engine;
    auto* window = load_window(engine, launcher);
    if (window == nullptr) return fail("the launcher window could not be created");

    if (config.log_file) {
        launcher.setLogAvailable(true);
        QObject::connect(&launcher, &LauncherWindow::openLog, &launcher,
                         [&launcher, file = *config.log_file] { open_log(launcher, file); });
    }
    set_constant_data(launcher, config.game_dir);
    QObject::connect(launcher.feeds(), &ui::FeedsRegion::openUrl, &launcher,
                     [&launcher](const QString& url) { open_link(*launcher.feeds(), url); });

    if (instance) show_on_request(*instance, *window);
    restart_in_software_on_failure(*window, software, raw_args, config.executable);

    // Declared after the window so that background work ends before the window goes.
    std::optional<Runtime> runtime;
    if (preview) {
        run_preview(launcher, *window, utf8_text(*preview));
    } else if (args.uninstall) {
        if (!is_installed(config)) return fail("this launcher is not installed in a game folder");
        runtime.emplace();
        offer_uninstall(*launcher.uninstall(), *runtime,
                        {.game_dir = config.game_dir, .executable = config.executable});
    } else {
        // Downloads follow the player's speed limit and parallelism as they change.
        LauncherConfig update_config = config;
        if (settings) update_config.http.rate_limit = settings->rate_limit();
        // The one HTTP client of the program: the update runs, the
        // self-update and the feeds all send through it.
        runtime.emplace(update_config.http, build::kShareDownloads);
        auto controller = std::make_shared<UpdateController>(*runtime, run_update, update_config);
        if (settings) {
            controller->parallelism = settings->parallelism();
            settings->connect(*launcher.settings(), engine, *runtime);
            launcher.setSettingsAvailable(true);
            launcher.setUninstallAvailable(offers_uninstall(config));
            QObject::connect(&launcher, &LauncherWindow::startUninstall, &launcher,
                             [executable = config.executable] {
                                 restart_for_uninstall(executable);
                             });
        }
        controller->self_update_attempted = args.self_update_done();
        // Without a client there is nothing they could fetch.
        if (const auto& client = runtime->http())
            start_feeds(*runtime, launcher, http_feed_fetcher(**client),
                        feed_addresses(config.service_url));

        if (config.executable) platform::remove_replaced_executables(*config.executable);
        if (is_installed(config) && !config.game_dir_given)
            runtime->spawn([config](std::stop_token) { register_installation(config); });

        if (!is_installed(config)) {
            offer_installation(*launcher.install());
            QObject::connect(launcher.install(), &ui::InstallRegion::browseFolder, &launcher,
                             [&launcher] { browse_for_folder(*launcher.install()); });
            InstallContext context;
            context.executable = config.executable;
            context.quit = [] { QApplication::quit(); };
            context.start_update_run = [&launcher, controller] {
                register_installation(controller->config);
                start_update_run(controller, launcher, false);
            };
            QObject::connect(launcher.install(), &ui::InstallRegion::install, &launcher,
                             [&launcher, context] { install_launcher(*launcher.install(), context); });
        } else {
            if (args.installed_from)
                start_old_copy_removal(*runtime, std::filesystem::path(*args.installed_from),
                                       config.executable);
            start_update_run(controller, launcher, false);
        }
        connect_update_actions(launcher, controller);
        follow_on_taskbar(*launcher.status(), *window);
    }
    connect_window_controls(launcher, *window);

    window->show();
    QApplication::exec();
    window->hide();
    // Background work ends, and the last choice of a setting is written,
    // while this launcher still holds the game folder.
    runtime.reset();
    if (settings) settings->flush();
    // An uninstall that the running launcher handed over ("Uninstall…" in its
    // settings) and the player cancelled: the launcher comes back.
    if (args.uninstall_handed_over() &&
        launcher.uninstall()->uninstallState() == LauncherWindow::UninstallState::Asking)
        restart_normally(config.executable);
    return 0;
}

}  // namespace dunmarr::app
