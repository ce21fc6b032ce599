/*
 * Turns two embedded documents into rows for the window: both are read whole, split into
 * paragraphs in one call, and each paragraph becomes a map. A document that cannot be opened
 * counts as empty text.
 */
#include "app/license_list.h"

#include <QFile>
#include <QVariantMap>

#include "core/text/license_paragraphs.h"
#include "app/display_path.h"

namespace dunmarr::app {

namespace {
QByteArray read_resource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

QVariantList license_paragraph_rows() {
    // Both arrays must outlive the call below, which receives only views into their bytes.
    const QByteArray notice = read_resource(QStringLiteral(":/licenses/notice.md"));
    const QByteArray third_party = read_resource(QStringLiteral(":/licenses/third-party.md"));
    QVariantList rows;
    for (const auto& p :
         build_license_paragraphs({std::string_view(notice.constData(), notice.size()),
                                   std::string_view(third_party.constData(), third_party.size())}))
        rows.append(QVariantMap{{QStringLiteral("text"), utf8_text(p.text)},
                                {QStringLiteral("heading"), p.heading}});
    return rows;
}

}  // namespace dunmarr::app
