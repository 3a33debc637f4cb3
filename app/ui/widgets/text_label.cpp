/*
 * Draws one text either on a single elided line or wrapped over several. Size hint, wrapped height
 * and elided string are computed on demand and cached, so each setter that affects measuring calls
 * forgetMeasures before asking for a new layout. A wrapped label inside a layout also sets its own
 * minimum height through claimWrappedHeight, from resizes and from text and font changes.
 */
#include "ui/widgets/text_label.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <cmath>

namespace orbelin::ui {

TextLabel::TextLabel(QString text, QFont font, ColorRole role, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), role_(role) {
    QWidget::setFont(font);
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    forgetMeasures();
    // The accessible name keeps the text as given, even when shownText draws it in capitals.
    setAccessibleName(text_);
    claimWrappedHeight();
    updateGeometry();
    update();
}

void TextLabel::setFont(const QFont& font) {
    QWidget::setFont(font);
    forgetMeasures();
    claimWrappedHeight();
    updateGeometry();
    update();
}

void TextLabel::setRole(ColorRole role) {
    // A colour does not affect any measurement, so a repaint is enough.
    role_ = role;
    update();
}

void TextLabel::setWrap(bool wrap) {
    wrap_ = wrap;
    forgetMeasures();
    QSizePolicy policy = sizePolicy();
    // The size policy flag tells layouts that the height depends on the width; it has to follow
    // wrap_ in both directions.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
}

void TextLabel::setUpperCase(bool upper) {
    upper_ = upper;
    forgetMeasures();
    updateGeometry();
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    forgetMeasures();
    update();
}

void TextLabel::setLineHeight(double factor) {
    lineHeight_ = factor;
    forgetMeasures();
    updateGeometry();
}

QString TextLabel::shownText() const {
    return upper_ ? text_.toUpper() : text_;
}

bool TextLabel::isElided() const {
    if (wrap_) {
        return false;
    }
    // The half pixel of tolerance keeps rounding from counting as elision: 100.4 in a width of 100
    // still fits.
    return QFontMetricsF(font()).horizontalAdvance(shownText()) > width() + 0.5;
}

// Invalid values mark the caches as empty: an invalid QSize, and -1 as a width no laid-out label
// has.
void TextLabel::forgetMeasures() {
    hint_ = QSize();
    wrapWidth_ = -1;
    elidedWidth_ = -1;
    elided_.clear();
}

void TextLabel::changeEvent(QEvent* event) {
    // QWidget::setFont is not virtual, and fonts can also be inherited from a parent. Such changes
    // bypass TextLabel::setFont but still arrive here.
    if (event->type() == QEvent::FontChange) {
        forgetMeasures();
    }
    QWidget::changeEvent(event);
}

QSize TextLabel::sizeHint() const {
    if (hint_.isValid()) {
        return hint_;
    }
    const QFontMetricsF metrics(font());
    const double lineHeight =
        lineHeight_ > 0 ? lineHeight_ * pixelSizeOf(font()) : metrics.height();
    // Rounding up keeps the last glyph from being cut: an advance of 100.4 asks for 101. The
    // font's own height is the lower limit, whatever line height is set.
    hint_ = QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(shownText()))),
                  static_cast<int>(std::ceil(std::max(lineHeight, metrics.height()))));
    return hint_;
}

QSize TextLabel::minimumSizeHint() const {
    const QSize hint = sizeHint();
    // A single line may shrink to 12 px, since it can elide, or to its own width if that is
    // smaller: a hint of 200 gives 12, a hint of 8 gives 8.
    return QSize(wrap_ ? 20 : std::min(hint.width(), 12), hint.height());
}

int TextLabel::heightForWidth(int width) const {
    if (!wrap_) {
        return sizeHint().height();
    }
    // Only the last width asked for is cached. The 100000 px height leaves the text room to wrap
    // freely, so the bounds give its real height.
    if (width != wrapWidth_) {
        const QFontMetricsF metrics(font());
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(1, width), 100000),
                                                   Qt::TextWordWrap | int(alignment_), shownText());
        wrapWidth_ = width;
        wrapHeight_ = static_cast<int>(std::ceil(bounds.height()));
    }
    return wrapHeight_;
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    claimWrappedHeight();
    QWidget::resizeEvent(event);
}

void TextLabel::claimWrappedHeight() {
    // Layouts inside plain boxes do not ask for height-for-width: claim the wrapped height,
    // again whenever the text changes (the layout keeps the width, so no resize follows).
    // A label placed by hand (a bubble, a list row) is given its height and claims none: a
    // claimed minimum would keep setGeometry from shrinking it for a shorter text.
    const QWidget* parent = parentWidget();
    if (!wrap_ || width() <= 0 || !parent || !parent->layout()) {
        return;
    }
    const int needed = heightForWidth(width());
    // Setting a minimum height can trigger another layout pass and so another resize, which comes
    // back here. The comparison ends that cycle once the height is right.
    if (minimumHeight() != needed) {
        setMinimumHeight(needed);
    }
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // role_ is a pointer to a member of AppColors, resolved at paint time, so the label takes its
    // colour from the palette then in force.
    painter.setPen(colorsOf(this).*role_);
    painter.setFont(font());
    if (wrap_) {
        painter.drawText(rect(), Qt::TextWordWrap | int(alignment_), shownText());
        return;
    }
    // The elided string is rebuilt only when the width differs from the cached one; forgetMeasures
    // resets that width when the text or font changes.
    if (elidedWidth_ != width()) {
        elided_ = QFontMetricsF(font()).elidedText(shownText(), Qt::ElideRight, width());
        elidedWidth_ = width();
    }
    painter.drawText(rect(), int(alignment_), elided_);
}

}  // namespace orbelin::ui
