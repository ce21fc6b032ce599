/*
 * Picks the interface language and installs its two catalogues. The name that choose_language
 * returns can go straight to use_language, where an empty one means the source texts.
 */
#include "app/language.h"
#include "app/display_path.h"

#include <QCoreApplication>
#include <QTranslator>
#include <array>
#include <string_view>

namespace dunmarr::app {

namespace {
constexpr std::array<std::string_view, 2> kCatalogueLanguages{"fr", "pl"};

std::string_view leading_part(std::string_view name) {
    // Without a separator the search gives npos and substr keeps the whole name: "pl" stays "pl",
    // and "pl_PL.UTF-8" becomes "pl" too.
    return name.substr(0, name.find_first_of("-_@"));
}
}  // namespace

std::string choose_language(const std::vector<std::string>& preferred) {
    if (preferred.empty()) return {};
    const std::string_view first = preferred.front();
    for (auto language : kCatalogueLanguages)
        if (first == language) return std::string(language);
    for (auto language : kCatalogueLanguages)
        if (leading_part(first) == leading_part(language)) return std::string(language);
    return {};
}

bool use_language(const std::string& language) {
    // The launcher's texts and Qt's own (the folder picker's), one translator
    // each for the life of the program.
    static QTranslator launcher;
    static QTranslator qt;
    // Both translators come out first, so a later call replaces the earlier language, and an empty
    // name or a failed load leaves neither installed.
    QCoreApplication::removeTranslator(&launcher);
    QCoreApplication::removeTranslator(&qt);
    if (language.empty()) return true;
    const QString name = utf8_text(language);
    if (!launcher.load(QStringLiteral(":/i18n/dunmarr_%1.qm").arg(name)) ||
        !qt.load(QStringLiteral(":/i18n/qtbase_%1.qm").arg(name)))
        return false;
    return QCoreApplication::installTranslator(&launcher) && QCoreApplication::installTranslator(&qt);
}

}  // namespace dunmarr::app
