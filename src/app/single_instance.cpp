/*
 * Settles which launcher works on a game folder and lets a later one bring the running one's
 * window forward. claim_instance returns a lock to go on with, which may not be held, or null when
 * another launcher has the folder. show_on_request watches that lock's request handle through a Qt
 * notifier, and each signal ends in bring_to_front.
 */
#include "app/single_instance.h"

#include <chrono>
#include <thread>

#include "core/text/diagnostic.h"
#include "platform/text.h"

#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

namespace dunmarr::app {

std::unique_ptr<platform::InstanceLock> claim_instance(const LauncherConfig& config,
                                                       bool successor) {
    // POSIX takes requests to show the window beside the log, in the player's own folder.
    const std::filesystem::path requests =
        config.log_file ? config.log_file->parent_path() : std::filesystem::path();
    std::error_code ec;
    auto lock = std::make_unique<platform::InstanceLock>(config.game_dir, requests, ec);
    // Only a successor polls, pausing 100 ms between tries, so at most about 300 tries fit into
    // the 30 seconds. An error or a held lock ends the loop early.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         successor && !ec && !lock->held() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lock.reset();  // a handle of our own would keep the old launcher's mutex alive
        lock = std::make_unique<platform::InstanceLock>(config.game_dir, requests, ec);
    }
    if (successor && !ec && !lock->held()) {
        // Better two launchers for a moment than none after an update.
        write_diagnostic("", "the launcher before this one did not end within 30 seconds; "
                             "going on without waiting for it");
        return std::make_unique<platform::InstanceLock>();
    }
    // Checked before held(): after an error the lock is returned though it may not be held, which
    // leaves null to mean that another launcher has the folder.
    if (ec) {
        write_diagnostic("could not check for another launcher: ", ec.message());
        return lock;
    }
    if (lock->held()) return lock;
    // Has to come before the request, because the holder may act on it at once.
    platform::allow_foreground_to_others();
    if (!lock->ask_holder_to_show())
        write_diagnostic("", "another launcher or dunmarr-cli sync is working on " +
                                 platform::path_text(config.game_dir) +
                                 "; it could not be asked to show its window");
    return nullptr;
}

namespace {
void bring_to_front(QWindow& window) {
    // Clears just the minimized flag, so a maximized window comes back maximized.
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}
}  // namespace

void show_on_request(const platform::InstanceLock& lock, QWindow& window) {
    if (lock.requests() == -1) return;
#ifdef _WIN32
    auto* notifier =
        new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(lock.requests()), &window);
    QObject::connect(notifier, &QWinEventNotifier::activated, &window,
                     [&window] { bring_to_front(window); });
#else
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(lock.requests()),
                                         QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&lock, &window] {
        // A socket notifier keeps firing while its descriptor has something to read, so the
        // requests are taken each time.
        lock.take_requests();
        bring_to_front(window);
    });
#endif
}

}  // namespace dunmarr::app
