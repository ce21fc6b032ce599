// The player's settings of a game folder (launcher.local.json): read once at
// start, shown in the settings panel, applied at once when the player changes
// one (the speed limit and the parallelism of a running update included, the
// language of the whole window) and written back then, never otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/http/rate_limit.h"
#include "core/settings/local_settings.h"
#include "core/update/parallelism.h"

class QQmlEngine;

namespace dunmarr::ui {
class SettingsRegion;
}

namespace dunmarr::app {

class Runtime;

class PlayerSettings {
  public:
    // Reads the game folder's settings; a file that cannot be used gives the
    // defaults and one diagnostic line, and stays as it is until the player
    // changes a setting.
    explicit PlayerSettings(std::filesystem::path game_dir);
    // Writes a choice whose write has not happened (flush).
    ~PlayerSettings();
    PlayerSettings(const PlayerSettings&) = delete;
    PlayerSettings& operator=(const PlayerSettings&) = delete;

    const LocalSettings& current() const { return settings_; }
    // Shared with every update run: they follow changes at once.
    const std::shared_ptr<RateLimit>& rate_limit() const { return rate_limit_; }
    const std::shared_ptr<Parallelism>& parallelism() const { return parallelism_; }

    // The catalogue language to show: the chosen one, else the system's.
    std::string language() const;

    // Shows the settings in the window and applies the player's choices:
    // the files are written on the runtime, the newest choice last; the
    // language is switched in `engine`'s texts at once.
    void connect(ui::SettingsRegion& region, QQmlEngine& engine, Runtime& runtime);

    // Writes the newest choice now when its write has not happened yet: a
    // runtime that ends drops the tasks that had not begun. Call once the
    // runtime is gone (the destructor does).
    void flush();

  private:
    void show(ui::SettingsRegion& region) const;
    void save(Runtime& runtime);

    std::filesystem::path game_dir_;
    LocalSettings settings_;
    std::shared_ptr<RateLimit> rate_limit_;
    std::shared_ptr<Parallelism> parallelism_;
    // Writes in the order the choices came: each save task writes only when
    // it holds the newest settings (generation `requested`). The window's
    // thread only counts; the writes take turns among themselves.
    struct Saving {
        std::atomic<std::uint64_t> requested{0};
        std::mutex writing;
        std::uint64_t written = 0;  // guarded by writing
    };
    std::shared_ptr<Saving> saving_ = std::make_shared<Saving>();
};

}  // namespace dunmarr::app
