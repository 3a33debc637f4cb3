#include "ui/theme/fonts.h"

#include "ui/ui_log.h"

#include <QtCore/QDirIterator>
#include <QtGui/QFontDatabase>

namespace orbelin::ui {

QStringList registerAppFonts() {
    QStringList families;
    QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                    QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const int id = QFontDatabase::addApplicationFont(path);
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
