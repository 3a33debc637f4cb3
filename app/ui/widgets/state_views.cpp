/*
 * Provides the views shown in place of content: nothing there, still loading, or failed.
 * ErrorRetryView is a thin wrapper that feeds its message and optional button to EmptyStateView,
 * which does the centring. LoadingIndicator paints itself instead, with a timer that advances an
 * angle and requests a repaint while the widget is shown.
 */
#include "ui/widgets/state_views.h"

#include "ui/kit_texts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::ui {

namespace {

// A fixed 64 px circle with the icon drawn as a text glyph in the icon font, which is why text
// antialiasing is switched on too.
class IconDisc final : public QWidget {
public:
    IconDisc(Icon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = colorsOf(this);
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.accentSoft);
        painter.drawEllipse(rect());
        painter.setPen(c.accent);
        painter.setFont(iconFont(28));
        painter.drawText(rect(), Qt::AlignCenter, glyph(icon_));
    }

private:
    Icon icon_;
};

}  // namespace

EmptyStateView::EmptyStateView(Icon icon, const QString& title, const QString& message,
                               QWidget* action, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    column->addStretch(1);
    column->addWidget(new IconDisc(icon, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    const bool hasMessage = !message.isEmpty();
    // A title standing alone is set lighter and muted; with a message below it, it becomes the
    // heavier headline. ErrorRetryView passes no message, so its text gets the muted form.
    title_ = new TextLabel(title, appFont(14, hasMessage ? 800 : 600),
                           hasMessage ? &AppColors::text : &AppColors::textMuted, this);
    title_->setWrap(true);
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(title_);
    if (hasMessage) {
        column->addSpacing(4);
        auto* text = new TextLabel(message, appFont(13, 500), &AppColors::textMuted, this);
        text->setWrap(true);
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(text);
    }
    // A null action adds neither the button nor its gap. Otherwise the layout makes the action a
    // child of this view.
    if (action) {
        column->addSpacing(16);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

LoadingIndicator::LoadingIndicator(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text) {
    spin_.setInterval(50);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms is 12 steps, or 600 ms, per turn. The modulo keeps the angle
        // below 360.
        angle_ = (angle_ + 30) % 360;
        update();
    });
    // The height is 32 px of air, the 26 px spinner, a 14 px gap, 20 px for text and 32 px again,
    // 124 in all.
    setMinimumSize(120, 32 + 26 + 14 + 20 + 32);
}

QString LoadingIndicator::shownText() const {
    return text_.isEmpty() ? loadingText(textsOf(this)) : text_;
}

// The timer runs only between show and hide, so a hidden indicator causes no wake-ups. The angle
// is kept, and the spin resumes where it stopped.
void LoadingIndicator::showEvent(QShowEvent* event) {
    spin_.start();
    QWidget::showEvent(event);
}

void LoadingIndicator::hideEvent(QHideEvent* event) {
    spin_.stop();
    QWidget::hideEvent(event);
}

void LoadingIndicator::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    setAccessibleName(shownText());
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QFont font = appFont(13, 500);
    const int textHeight = QFontMetrics(font).height();
    const int total = 26 + 14 + textHeight;
    const int top = (height() - total) / 2;
    // Half the 2.5 px pen falls outside the arc's path, so the 26 px box is inset by 1.25 on each
    // side, leaving 23.5.
    const QRectF spinner(width() / 2.0 - 13 + 1.25, top + 1.25, 23.5, 23.5);
    painter.setPen(QPen(c.accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise when positive. The negated
    // start turns the 270 degree arc clockwise: an angle of 30 starts at -480.
    painter.drawArc(spinner, -angle_ * 16, 270 * 16);
    painter.setPen(c.textMuted);
    painter.setFont(font);
    painter.drawText(QRect(0, top + 26 + 14, width(), textHeight), Qt::AlignHCenter, shownText());
}

ErrorRetryView::ErrorRetryView(const QString& message, std::function<void()> onRetry, Icon icon,
                               QWidget* parent)
    : QWidget(parent) {
    // An empty onRetry leaves retry_ null, so no button is built and retryButton() returns null.
    // The lambda keeps its own copy of the callback for as long as the connection lives.
    if (onRetry) {
        retry_ = new TonalButton(tryAgainText(textsOf(parent)), this);
        connect(retry_, &QPushButton::clicked, this, [onRetry] { onRetry(); });
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new EmptyStateView(icon, message, {}, retry_, this));
    setAccessibleDescription(QStringLiteral("live"));
    setAccessibleName(message);
}

}  // namespace orbelin::ui
