/*
 * Lets one launcher at a time work on a game folder. The folder's path is hashed into a lock name,
 * claim_instance tries to take that lock, and a start that finds it held asks the holder to show
 * itself and gets nullptr. In the holder, show_on_request listens for such requests and raises the
 * window.
 */
#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QString>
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

std::string instance_name(const std::filesystem::path& game_dir) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(game_dir, ec);
    if (ec) path = game_dir;
    // Different spellings of a path must give one name: "/games/a/../b/" is normalised to
    // "/games/b/", and the loop below drops the last slash. A lone "/" is kept. Symbolic links are
    // not resolved.
    QString text = QString::fromStdU16String(path.lexically_normal().u16string());
#ifdef _WIN32
    text = text.toLower();
#endif
    while (text.size() > 1 && (text.endsWith(u'/') || text.endsWith(u'\\'))) text.chop(1);
    const QByteArray digest =
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return "dunmarr-" + digest.toStdString();
}

std::unique_ptr<platform::InstanceLock> claim_instance(const LauncherConfig& config,
                                                       bool successor) {
    // POSIX keeps the lock beside the log, in the player's own folder.
    const std::filesystem::path folder =
        config.log_file ? config.log_file->parent_path() : std::filesystem::path();
#ifndef _WIN32
    if (folder.empty()) return std::make_unique<platform::InstanceLock>();
#endif
    const std::string name = instance_name(config.game_dir);
    std::error_code ec;
    auto lock = std::make_unique<platform::InstanceLock>(folder, name, ec);
    // Only a successor enters this loop, trying again about every 100 ms; an ordinary second start
    // goes straight on to the checks below.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         successor && !ec && !lock->held() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lock.reset();  // a handle of our own would keep the old launcher's mutex alive
        lock = std::make_unique<platform::InstanceLock>(folder, name, ec);
    }
    if (successor && !ec && !lock->held()) {
        // Better two launchers for a moment than none after an update.
        write_diagnostic("", "the launcher before this one did not end within 30 seconds; "
                             "going on without waiting for it");
        return std::make_unique<platform::InstanceLock>();
    }
    // Tested before held(), since after an error an unheld lock does not prove that another
    // launcher is running.
    if (ec) {
        write_diagnostic("could not check for another launcher: ", ec.message());
        return lock;
    }
    if (lock->held()) return lock;
    // Precedes the request, so that the permission is in place when the other launcher raises its
    // window.
    platform::allow_foreground_to_others();
    if (!lock->ask_holder_to_show())
        write_diagnostic("", "another launcher runs for " + platform::path_text(config.game_dir) +
                                 " and could not be asked to show its window");
    return nullptr;
}

namespace {
void bring_to_front(QWindow& window) {
    // Clears just the minimised bit, so a maximised window stays maximised.
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}
}  // namespace

void show_on_request(const platform::InstanceLock& lock, QWindow& window) {
    if (lock.requests() == -1) return;
#ifdef _WIN32
    // The window owns the notifier, so the two end together.
    auto* notifier =
        new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(lock.requests()), &window);
    QObject::connect(notifier, &QWinEventNotifier::activated, &window,
                     [&window] { bring_to_front(window); });
#else
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(lock.requests()),
                                         QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&lock, &window] {
        // The notifier keeps firing while unread data remains, so the requests are taken first.
        lock.take_requests();
        bring_to_front(window);
    });
#endif
}

}  // namespace dunmarr::app
