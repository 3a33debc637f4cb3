/*
 * Shrinks a font size until the widest single word of a text fits a width. The text is split into
 * words once, and each pass measures all of them again at the new size, because glyph widths need
 * not scale exactly with the size.
 */
#include "ui/text/auto_fit.h"

#include "ui/theme/text_styles.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>

#include <algorithm>

namespace orbelin::ui {

namespace {

double widestWord(const QStringList& words, const QFont& font, const WordMeasure& measure) {
    double widest = 0;
    for (const QString& word : words) {
        widest = std::max(widest, measure(word, font));
    }
    return widest;
}

}  // namespace

double measureWord(const QString& word, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(word);
}

AutoFitResult autoFitSize(const QString& text, const QFont& font, double width,
                          const WordMeasure& measure) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = text.split(spaces, Qt::SkipEmptyParts);
    QFont current = font;
    double size = pixelSizeOf(font);
    AutoFitResult result{size, 0};
    double widest = widestWord(words, current, measure);
    // A text without words has a widest of 0, so with a non-negative width the font's own size
    // comes back with 0 steps.
    for (int i = 0; i < 40; ++i) {
        if (widest <= width || size <= 4) {
            break;
        }
        // At size 20 with a widest word of 200 and a width of 100, this gives 20 × 100 / 200 ×
        // 0.98 = 9.8.
        double next = size * width / widest * 0.98;
        next = std::min(next, size - 0.5);
        next = std::max(next, 4.0);
        size = next;
        current = withPixelSize(font, size);
        ++result.steps;
        widest = widestWord(words, current, measure);
    }
    result.pixelSize = size;
    return result;
}

}  // namespace orbelin::ui
