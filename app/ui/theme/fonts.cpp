#include "ui/theme/fonts.h"

#include "ui/ui_log.h"

#include <QtCore/QDirIterator>
#include <QtCore/QResource>
#include <QtGui/QFontDatabase>

namespace orbelin::ui {

namespace {

// The font file as the font database may keep it. An uncompressed resource is handed over
// where it lies in the library: a copy would read all 13 MB of fonts (most of it the emoji's
// bitmaps) before the first window, where the font database only reads a few tables.
QByteArray fontData(const QString& path) {
    const QResource resource(path);
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       static_cast<qsizetype>(resource.size()));
    }
    return resource.uncompressedData();
}

}  // namespace

QStringList registerAppFonts() {
    QStringList families;
    QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                    QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const int id = QFontDatabase::addApplicationFontFromData(fontData(path));
        if (id < 0) {
            qCDebug(lcUi) << "font not registered" << path.section(QLatin1Char('/'), -1);
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family)) {
                families.append(family);
            }
        }
    }
    return families;
}

}  // namespace orbelin::ui
