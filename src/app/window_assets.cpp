#include "window_assets.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>

namespace dunmarr::app {

namespace {
constexpr const char* kAssets = ":/qt/qml/DunMarr/assets/";
constexpr const char* kFonts[] = {"Inter-Regular.otf", "Inter-Bold.otf", "Cinzel-Regular.ttf",
                                  "Cinzel-Bold.ttf"};
}  // namespace

bool load_window_assets() {
    bool all = true;
    for (const char* file : kFonts)
        all &= QFontDatabase::addApplicationFont(QLatin1String(kAssets) + QLatin1String("fonts/") +
                                                 QLatin1String(file)) >= 0;

    QFont body(QStringLiteral("Inter"));
    body.setPixelSize(14);
    body.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(body);
    QGuiApplication::setWindowIcon(QIcon(QLatin1String(kAssets) + QLatin1String("emblem.png")));
    return all;
}

}  // namespace dunmarr::app
