/*
 * Wraps and paints a text with bold runs through one QTextLayout. Setting the text builds the
 * layout and marks it as not laid out; layout() then breaks it into lines for a width and caches
 * the size, and draw() paints those lines. The order is therefore set, layout, draw: a draw before
 * any layout paints nothing. When a line limit cuts the text, the last line is kept apart as an
 * elided string and painted separately.
 */
#include "features/chats/bubble/text_block.h"

#include "ui/theme/text_styles.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

void TextBlock::setText(std::vector<TextSpan> spans, const QFont& font, double lineHeight,
                        int maxLines) {
    QString text;
    for (const TextSpan& span : spans) {
        text += span.text;
    }
    // Setting identical content keeps the layout and its measured width, so repeated updates cost
    // no new line breaking.
    if (text == text_ && spans == spans_ && font == font_ && lineHeight == lineHeight_ &&
        maxLines == maxLines_ && layout_) {
        return;
    }
    text_ = std::move(text);
    spans_ = std::move(spans);
    font_ = font;
    boldFont_ = font;
    boldFont_.setWeight(QFont::Bold);
    lineHeight_ = lineHeight;
    maxLines_ = maxLines;
    // No real width equals -1, so the next layout() call must run in full.
    laidWidth_ = -1;
    layout_ = std::make_unique<QTextLayout>(text_, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // Format ranges count from the start of the joined text in UTF-16 units, so plain and empty
    // spans must advance the offset as well.
    int start = 0;
    for (const TextSpan& span : spans_) {
        if (span.bold && !span.text.isEmpty()) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = static_cast<int>(span.text.size());
            range.format.setFontWeight(QFont::Bold);
            formats.push_back(range);
        }
        start += static_cast<int>(span.text.size());
    }
    layout_->setFormats(formats);
}

void TextBlock::setPlain(const QString& text, const QFont& font, double lineHeight, int maxLines) {
    std::vector<TextSpan> spans;
    if (!text.isEmpty()) {
        spans.push_back({text, false});
    }
    setText(std::move(spans), font, lineHeight, maxLines);
}

QSizeF TextBlock::layout(double width) {
    if (!layout_) {
        return {};
    }
    if (width == laidWidth_) {
        return size_;
    }
    laidWidth_ = width;
    const QFontMetricsF metrics(font_);
    const double step = lineHeight_ > 0 ? ui::pixelSizeOf(font_) * lineHeight_ : metrics.height();
    const double lead = std::max(0.0, (step - metrics.height()) / 2);
    double widest = 0;
    double y = 0;
    lineCount_ = 0;
    elided_ = false;
    elidedLast_.clear();
    layout_->beginLayout();
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // True only on the last allowed line and only if text remains after it; a text that fits
        // exactly is not elided.
        if (maxLines_ > 0 && lineCount_ == maxLines_ - 1 &&
            line.textStart() + line.textLength() < text_.size()) {
            // The last allowed line takes the rest of the text, elided.
            QString rest = text_.mid(line.textStart());
            // The rest is painted as a single row, so its newlines become spaces.
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            elidedLast_ = metrics.elidedText(rest, Qt::ElideRight, width);
            elidedY_ = y + lead;
            elided_ = true;
            line.setNumColumns(0);
            // The layout's own version of this line is moved far out of view, as elidedLast_
            // stands in its place.
            line.setPosition(QPointF(0, -100000));
            widest = std::max(widest, metrics.horizontalAdvance(elidedLast_));
            y += step;
            ++lineCount_;
            break;
        }
        line.setPosition(QPointF(0, y + lead));
        widest = std::max(widest, line.naturalTextWidth());
        y += step;
        ++lineCount_;
    }
    layout_->endLayout();
    // Rounds up so that whole-pixel widgets don't cut off a fraction of the text.
    size_ = QSizeF(std::ceil(std::min(widest, width)), std::ceil(y));
    return size_;
}

void TextBlock::draw(QPainter& painter, QPointF topLeft, const QColor& colour) {
    if (!layout_ || laidWidth_ < 0) {
        return;
    }
    painter.setPen(colour);
    // The elided line is counted in lineCount_ but painted below from its own string.
    const int drawn = elided_ ? lineCount_ - 1 : lineCount_;
    for (int i = 0; i < drawn && i < layout_->lineCount(); ++i) {
        layout_->lineAt(i).draw(&painter, topLeft);
    }
    if (elided_) {
        painter.setFont(font_);
        const QFontMetricsF metrics(font_);
        painter.drawText(QPointF(topLeft.x(), topLeft.y() + elidedY_ + metrics.ascent()),
                         elidedLast_);
    }
}

}  // namespace orbelin::chats
