#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>

class QPainter;

namespace orbelin::ui {

// Draws the text in the painter's font on at most two lines broken between words, the
// second cut with an ellipsis when the rest does not fit.
// `alignment` places the lines: horizontally, and top or vertically centred in the area.
void drawTwoLines(QPainter& painter, const QRect& area, const QString& text,
                  Qt::Alignment alignment);

}  // namespace orbelin::ui
