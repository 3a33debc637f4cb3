#pragma once

#include "features/chats/bubble/bubble_palette.h"
#include "features/chats/bubble/bubble_rules.h"
#include "features/chats/bubble/text_block.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace orbelin::chats {

// The bubble's palette for a widget inside one: the nearest frame's, else the standard
// palette of the widget's theme.
BubblePalette bubblePaletteOf(const QWidget* widget);

// Which palette colour a piece paints with.
using PaletteRole = QColor BubblePalette::*;

// A painted text of the bubble (sender, "Forwarded", the message text, the wait line): the
// size follows the text at the width it is given; an optional icon stands before it.
class BubbleTextView : public QWidget {
    Q_OBJECT
public:
    explicit BubbleTextView(QWidget* parent = nullptr);

    void setSpans(std::vector<TextSpan> spans, const QFont& font, PaletteRole role,
                  double lineHeight = 0, int maxLines = 0);
    void setPlain(const QString& text, const QFont& font, PaletteRole role, double lineHeight = 0,
                  int maxLines = 0);
    void setLeadingIcon(std::optional<char32_t> glyph, double size = 13);
    const QString& text() const { return block_.text(); }
    const TextBlock& block() const { return block_; }

    // The natural size within `width`.
    QSize measure(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextBlock block_;
    PaletteRole role_ = &BubblePalette::text;
    std::optional<char32_t> icon_;
    double iconSize_ = 13;
};

// The status icon of my messages with its spoken label.
class MessageStatusIcon : public QWidget {
    Q_OBJECT
public:
    explicit MessageStatusIcon(QWidget* parent = nullptr);
    void setStatus(MessageStatus status, bool read);
    StatusGlyph glyph() const { return glyph_; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusGlyph glyph_ = StatusGlyph::done;
};

// The quoted message: a panel with a bar in the accent colour, the label and two lines.
class ReplyQuoteView : public QWidget {
    Q_OBJECT
public:
    explicit ReplyQuoteView(QWidget* parent = nullptr);
    void setQuote(const QString& label, const QString& text, bool gone,
                  std::function<void()> onTap);
    QSize measure(int width);
    bool tappable() const { return static_cast<bool>(onTap_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TextBlock label_;
    TextBlock text_;
    std::function<void()> onTap_;
    bool pressed_ = false;
};

// The thin bar of an upload's progress, accent on a 30 % accent track.
class UploadProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit UploadProgressBar(QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    QSize sizeHint() const override { return {kMediaWidth, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
};

}  // namespace orbelin::chats
