#include "ui/widgets/two_line_text.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

namespace orbelin::ui {

void drawTwoLines(QPainter& painter, const QRect& area, const QString& text,
                  Qt::Alignment alignment) {
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const QFontMetrics metrics(painter.font());
    QString first;
    QString rest;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        const QString tried = first.isEmpty() ? word : first + QLatin1Char(' ') + word;
        if (rest.isEmpty() && metrics.horizontalAdvance(tried) <= area.width()) {
            first = tried;
        } else {
            rest += (rest.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
    }
    if (first.isEmpty()) {
        first = metrics.elidedText(rest, Qt::ElideRight, area.width());
        rest.clear();
    }
    const int lines = rest.isEmpty() ? 1 : 2;
    const int top = alignment & Qt::AlignTop
                        ? area.y()
                        : area.y() + (area.height() - lines * metrics.height()) / 2;
    painter.drawText(QRect(area.x(), top, area.width(), metrics.height()),
                     horizontal | Qt::AlignVCenter, first);
    if (!rest.isEmpty()) {
        painter.drawText(QRect(area.x(), top + metrics.height(), area.width(), metrics.height()),
                         horizontal | Qt::AlignVCenter,
                         metrics.elidedText(rest, Qt::ElideRight, area.width()));
    }
}

}  // namespace orbelin::ui
