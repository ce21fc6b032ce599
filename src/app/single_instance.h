// One launcher per game folder. A second start for the same folder (a double
// click that counted twice, a shortcut clicked again) asks the running
// launcher to bring its window to the front and ends, instead of racing it for
// the folder's files and its self-update.
#pragma once

#include <QWindow>
#include <filesystem>
#include <memory>

#include "core/launcher_config.h"
#include "platform/instance_lock.h"

namespace dunmarr::app {

// Takes the game folder's lock, whatever path spells the folder. nullptr when another launcher holds it; that
// launcher was then asked to show its window. A lock that cannot be asked for
// at all does not stop the launcher: it runs unlocked. A launcher that its
// predecessor started after replacing itself (`successor`) waits up to 30
// seconds for that one to end instead, then goes on without the lock.
std::unique_ptr<platform::InstanceLock> claim_instance(const LauncherConfig& config,
                                                       bool successor);

// From now on, each request of a later launcher shows `window` (restored,
// raised, activated). The lock must outlive the window.
void show_on_request(const platform::InstanceLock& lock, QWindow& window);

}  // namespace dunmarr::app
