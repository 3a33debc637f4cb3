#pragma once

#include "features/chats/bubble/bubble_rules.h"

#include <QtCore/QSizeF>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace orbelin::chats {

// Plain text with bold runs, wrapped to a width: measured without a widget, painted as
// laid out. Never parsed as rich text. At most `maxLines` lines (0: no limit), the last
// one elided when the text goes on.
class TextBlock {
public:
    TextBlock() = default;
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    void setText(std::vector<TextSpan> spans, const QFont& font, double lineHeight = 0,
                 int maxLines = 0);
    void setPlain(const QString& text, const QFont& font, double lineHeight = 0, int maxLines = 0);
    const QString& text() const { return text_; }
    const std::vector<TextSpan>& spans() const { return spans_; }
    bool isEmpty() const { return text_.isEmpty(); }

    // Lays out for `width` (kept until the width or the text changes); the size is the
    // widest line by the height of all lines.
    QSizeF layout(double width);
    void draw(QPainter& painter, QPointF topLeft, const QColor& colour);
    int lineCount() const { return lineCount_; }
    bool elided() const { return elided_; }

private:
    QString text_;
    std::vector<TextSpan> spans_;
    QFont font_;
    QFont boldFont_;
    double lineHeight_ = 0;
    int maxLines_ = 0;
    double laidWidth_ = -1;
    QSizeF size_;
    int lineCount_ = 0;
    bool elided_ = false;
    QString elidedLast_;
    double elidedY_ = 0;
    std::unique_ptr<QTextLayout> layout_;
};

}  // namespace orbelin::chats
