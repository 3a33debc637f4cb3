/*
 * Small painted widgets that sit inside a bubble: texts, status icon, reply quote and upload bar.
 * None of them stores a colour; each looks up the palette through its parents when it paints, so
 * it takes the frame's current step during a fade. The text pieces are measured for a width first
 * and lay out again at their real width when painted, which costs nothing when the two are equal.
 * Setters also refresh the accessible name, as painted text is invisible to a screen reader.
 */
#include "features/chats/bubble/widgets/bubble_pieces.h"

#include "features/chats/bubble/bubble_texts.h"
#include "features/chats/bubble/widgets/bubble_frame.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace orbelin::chats {

BubblePalette bubblePaletteOf(const QWidget* widget) {
    // The search starts at the widget itself, so a frame passed in yields its own palette.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (const auto* frame = qobject_cast<const BubbleFrame*>(at)) {
            return frame->palette();
        }
    }
    return BubblePalette::standard(ui::themeOf(widget));
}

namespace {

char32_t statusCode(StatusGlyph glyph) {
    switch (glyph) {
        case StatusGlyph::schedule:
            return 0xe8b5;
        case StatusGlyph::error:
            return 0xe000;
        case StatusGlyph::doneAll:
            return 0xe877;
        case StatusGlyph::done:
            break;
    }
    return 0xe876;
}

void drawGlyph(QPainter& painter, char32_t code, const QRectF& box, double size,
               const QColor& colour) {
    painter.setFont(ui::iconFont(size));
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&code, 1));
}

}  // namespace

BubbleTextView::BubbleTextView(QWidget* parent) : QWidget(parent) {
    // Clicks pass through to the widget beneath, so the text doesn't swallow a press meant for the
    // bubble.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BubbleTextView::setSpans(std::vector<TextSpan> spans, const QFont& font, PaletteRole role,
                              double lineHeight, int maxLines) {
    block_.setText(std::move(spans), font, lineHeight, maxLines);
    role_ = role;
    setAccessibleName(block_.text());
    update();
}

void BubbleTextView::setPlain(const QString& text, const QFont& font, PaletteRole role,
                              double lineHeight, int maxLines) {
    block_.setPlain(text, font, lineHeight, maxLines);
    role_ = role;
    setAccessibleName(text);
    update();
}

// Only stores the icon; measure() counts its space from the next call on.
void BubbleTextView::setLeadingIcon(std::optional<char32_t> glyph, double size) {
    icon_ = glyph;
    iconSize_ = size;
}

QSize BubbleTextView::measure(int width) {
    // A 13 px icon takes 13 + 4 = 17 px, so a width of 200 leaves the text 183. The floor of 1
    // below keeps the layout width positive in a space narrower than the icon.
    const int iconSpace = icon_ ? static_cast<int>(std::ceil(iconSize_)) + 4 : 0;
    const QSizeF text = block_.layout(std::max(1, width - iconSpace));
    return {static_cast<int>(text.width()) + iconSpace, static_cast<int>(text.height())};
}

void BubbleTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const BubblePalette palette = bubblePaletteOf(this);
    // The role is a pointer to a palette field, resolved on each paint, so the piece remembers
    // which colour it uses and not its value.
    const QColor colour = palette.*role_;
    double x = 0;
    if (icon_) {
        drawGlyph(painter, *icon_, QRectF(0, 0, iconSize_, height()), iconSize_, colour);
        x = iconSize_ + 4;
    }
    // Must come before draw: the widget may have been given another width than the one measured.
    block_.layout(std::max(1, width() - static_cast<int>(x)));
    block_.draw(painter, QPointF(x, 0), colour);
}

MessageStatusIcon::MessageStatusIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MessageStatusIcon::setStatus(MessageStatus status, bool read) {
    glyph_ = statusGlyphOf(status, read);
    // The label is worded at the time of this call, so it keeps its language until the next
    // setStatus.
    setAccessibleName(statusLabel(ui::textsOf(this), glyph_));
    update();
}

void MessageStatusIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawGlyph(painter, statusCode(glyph_), QRectF(rect()), 14, bubblePaletteOf(this).meta);
}

namespace {
constexpr int kQuoteBar = 3;
constexpr int kQuotePadX = 9;
constexpr int kQuotePadY = 5;
}  // namespace

ReplyQuoteView::ReplyQuoteView(QWidget* parent) : QWidget(parent) {}

// A quote whose message is gone loses its label and its tap and shows the text in italics; `text`
// is then the only thing painted and spoken.
void ReplyQuoteView::setQuote(const QString& label, const QString& text, bool gone,
                              std::function<void()> onTap) {
    label_.setPlain(gone ? QString() : label, ui::appFont(12, 800));
    QFont textFont = ui::appFont(12);
    textFont.setItalic(gone);
    text_.setPlain(text, textFont, 0, 2);
    onTap_ = gone ? std::function<void()>() : std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(label.isEmpty() || gone ? text : label + QStringLiteral(": ") + text);
    update();
}

QSize ReplyQuoteView::measure(int width) {
    // At a width of 240 the text gets 240 - 3 - 18 = 219 px. The same sum stands in paintEvent and
    // has to change with it, or the lines would wrap differently from the measured height.
    const int inner = std::max(1, width - kQuoteBar - 2 * kQuotePadX);
    // An empty label is not laid out, so it adds no height.
    const QSizeF label = label_.isEmpty() ? QSizeF() : label_.layout(inner);
    const QSizeF text = text_.layout(inner);
    const int w =
        static_cast<int>(std::max(label.width(), text.width())) + kQuoteBar + 2 * kQuotePadX;
    const int h = static_cast<int>(label.height() + text.height()) + 2 * kQuotePadY;
    return {w, h};
}

void ReplyQuoteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BubblePalette palette = bubblePaletteOf(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    // The clip rounds the panel and the left ends of the accent bar together, so both can be
    // filled as plain rectangles.
    painter.setClipPath(clip);
    painter.fillRect(rect(), palette.panel);
    painter.fillRect(QRect(0, 0, kQuoteBar, height()), palette.accent);
    const int inner = std::max(1, width() - kQuoteBar - 2 * kQuotePadX);
    double y = kQuotePadY;
    if (!label_.isEmpty()) {
        y += label_.layout(inner).height();
        label_.draw(painter, QPointF(kQuoteBar + kQuotePadX, kQuotePadY), palette.text);
    }
    text_.layout(inner);
    text_.draw(painter, QPointF(kQuoteBar + kQuotePadX, y), palette.text);
}

void ReplyQuoteView::mousePressEvent(QMouseEvent* event) {
    pressed_ = onTap_ && event->button() == Qt::LeftButton;
    // A press that starts no tap is ignored, which lets Qt offer it to the parent widget.
    event->setAccepted(pressed_);
}

void ReplyQuoteView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the quote cancels the tap.
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (tap && onTap_) {
        // Calls a copy, so the running function stays alive if it leads to setQuote replacing
        // onTap_.
        const auto onTap = onTap_;
        onTap();
    }
}

UploadProgressBar::UploadProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UploadProgressBar::setValue(double value) {
    // Everything after this relies on 0..1: 0.456 is spoken as "46%", and the filled part can't
    // outgrow the track.
    value_ = std::clamp(value, 0.0, 1.0);
    setAccessibleName(QStringLiteral("%1%").arg(std::lround(value_ * 100)));
    update();
}

void UploadProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = bubblePaletteOf(this).accent;
    QColor track = accent;
    track.setAlphaF(0.3);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(box, 2, 2);
    painter.setBrush(accent);
    // The fill is drawn over the track from the left: 0.25 of a 240 px bar covers 60 px.
    painter.drawRoundedRect(QRectF(0, 0, box.width() * value_, box.height()), 2, 2);
}

}  // namespace orbelin::chats
