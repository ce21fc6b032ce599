/*
 * Keeps one game folder's settings in memory and carries each choice made in the window to
 * whatever uses it. A choice is checked or clamped, stored in settings_, applied, shown again and
 * then handed to save, which writes a copy in the background. The tasks and flush share a Saving
 * record, whose counters tell whether the newest choice has been written.
 */
#include "app/player_settings.h"

#include <QQmlEngine>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/base/constants.h"
#include "core/text/diagnostic.h"
#include "app/display_path.h"
#include "app/language.h"
#include "app/runtime.h"
#include "platform/preferred_languages.h"
#include "ui/launcher_window.h"

namespace dunmarr::app {

namespace {

using ui::SettingsRegion;

constexpr double kMegabyte = 1024.0 * 1024.0;
// The languages the window offers, as the settings file names them.
constexpr std::array<std::string_view, 3> kLanguages{"en", "fr", "pl"};

bool offered(std::string_view language) {
    return std::find(kLanguages.begin(), kLanguages.end(), language) != kLanguages.end();
}

void write(const std::filesystem::path& game_dir, const LocalSettings& settings) {
    if (auto saved = save_local_settings(game_dir, settings); !saved)
        write_diagnostic("could not save the settings: ", saved.error().display_text());
}

}  // namespace

PlayerSettings::PlayerSettings(std::filesystem::path game_dir) : game_dir_(std::move(game_dir)) {
    auto loaded = load_local_settings(game_dir_);
    settings_ = std::move(loaded.settings);
    if (!loaded.problem.empty())
        write_diagnostic(std::string(kLocalConfigFileName) + ": ",
                         loaded.problem + "; the defaults are used");
    rate_limit_ = std::make_shared<RateLimit>(settings_.rate_limit);
    parallelism_ = std::make_shared<Parallelism>(settings_.parallel_downloads);
}

// An empty or unoffered code in the file, such as "de", falls through to the system's preferred
// languages.
std::string PlayerSettings::language() const {
    if (settings_.language == "en") return {};  // the source texts
    if (offered(settings_.language)) return settings_.language;
    return choose_language(platform::preferred_ui_languages());
}

void PlayerSettings::show(SettingsRegion& window) const {
    window.setDownloadLimit(static_cast<double>(settings_.rate_limit) / kMegabyte);
    window.setParallelDownloads(static_cast<int>(settings_.parallel_downloads));
    window.setLanguage(offered(settings_.language) ? utf8_text(settings_.language) : QString());
}

// The handlers keep references to this object, the engine and the runtime, so all three must
// outlive any signal from the window.
void PlayerSettings::connect(SettingsRegion& window, QQmlEngine& engine, Runtime& runtime) {
    show(window);
    QObject::connect(&window, &SettingsRegion::chooseDownloadLimit, &window,
                     [this, &window, &runtime](double megabytes) {
        // NaN would pass the comparison with 0, so it is turned away here, before the conversion
        // to an integer.
        if (!std::isfinite(megabytes) || megabytes < 0) return;
        const double bytes = std::round(megabytes * kMegabyte);
        // Zero stays zero instead of being raised to kMinRateLimit; 1.5 becomes 1572864 bytes, if
        // that lies within the limits.
        settings_.rate_limit =
            bytes <= 0 ? 0
                       : static_cast<std::uint64_t>(std::clamp(
                             bytes, double(kMinRateLimit), double(kMaxRateLimit)));
        rate_limit_->set(settings_.rate_limit);
        // Shows the value as clamped, which may differ from the one the player entered.
        show(window);
        save(runtime);
    });
    QObject::connect(&window, &SettingsRegion::chooseParallelDownloads, &window,
                     [this, &window, &runtime](int count) {
        settings_.parallel_downloads =
            static_cast<unsigned>(std::clamp(count, 1, int(kMaxParallelDownloads)));
        parallelism_->set(settings_.parallel_downloads);
        show(window);
        save(runtime);
    });
    QObject::connect(&window, &SettingsRegion::chooseLanguage, &window,
                     [this, &window, &engine, &runtime](const QString& language) {
        const std::string code = language.toStdString();
        // An empty code is accepted: it means following the system's language.
        if (!code.empty() && !offered(code)) return;
        settings_.language = code;
        // The catalogue must be in place before retranslate, which evaluates the texts again.
        use_language(this->language());
        engine.retranslate();  // every text of the window, at once
        show(window);
        save(runtime);
    });
}

void PlayerSettings::save(Runtime& runtime) {
    const std::uint64_t generation = ++saving_->requested;
    // The task holds copies and a share of the counters, so it never touches this object from
    // another thread.
    runtime.spawn([saving = saving_, generation, game_dir = game_dir_,
                   settings = settings_](std::stop_token) {
        std::lock_guard lock(saving->writing);
        // After three quick choices requested is 3, so tasks 1 and 2 stop here if they begin late,
        // and only task 3 writes.
        if (generation < saving->requested) return;  // a newer choice is written instead
        write(game_dir, settings);
        saving->written = generation;
    });
}

void PlayerSettings::flush() {
    // Waits for a write under way, so that its result is counted below.
    std::lock_guard lock(saving_->writing);
    const std::uint64_t newest = saving_->requested;
    // Without any choice both are 0 and the file is left untouched; a second flush also ends here.
    if (saving_->written == newest) return;
    write(game_dir_, settings_);
    saving_->written = newest;
}

PlayerSettings::~PlayerSettings() { flush(); }

}  // namespace dunmarr::app
