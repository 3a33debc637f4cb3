#include "ui/widgets/unread_badge.h"

#include "ui/kit_texts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace orbelin::ui {

namespace {

QFont badgeFont() {
    return appFont(11, 700);
}

}  // namespace

UnreadBadge::UnreadBadge(int count, bool onIcon, QWidget* parent)
    : QWidget(parent), count_(count), onIcon_(onIcon) {
    setObjectName(QStringLiteral("badge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void UnreadBadge::setCount(int count) {
    count_ = count;
    setFixedSize(sizeHint());
    update();
}

void UnreadBadge::setSemanticLabel(const QString& label) {
    label_ = label;
}

QString UnreadBadge::shownText() const {
    return count_ < 1 ? QString() : badgeCountText(count_);
}

QString UnreadBadge::semanticLabel() const {
    return label_.isEmpty() ? unreadText(textsOf(this), count_) : label_;
}

QSize UnreadBadge::sizeHint() const {
    if (count_ < 1) {
        return QSize(0, 0);
    }
    const double minimum = onIcon_ ? 18 : 19;
    const double padding = onIcon_ ? 3 : 5;
    const double ring = onIcon_ ? 2 : 0;
    const double textWidth = QFontMetricsF(badgeFont()).horizontalAdvance(shownText());
    const double w = std::max(minimum, textWidth + 2 * padding) + 2 * ring;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(minimum + 2 * ring));
}

bool UnreadBadge::event(QEvent* event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
        setAccessibleName(semanticLabel());
    }
    return QWidget::event(event);
}

void UnreadBadge::paintEvent(QPaintEvent*) {
    if (count_ < 1) {
        return;
    }
    const AppColors& colors = colorsOf(this);
    setAccessibleName(semanticLabel());
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const double ring = onIcon_ ? 2 : 0;
    const double radius = onIcon_ ? 9 : 10;
    QRectF box = QRectF(rect());
    if (onIcon_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.surface);
        painter.drawRoundedRect(box, radius + ring, radius + ring);
    }
    box.adjust(ring, ring, -ring, -ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.brand);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(colors.onBrand);
    painter.setFont(badgeFont());
    painter.drawText(box, Qt::AlignCenter, shownText());
}

}  // namespace orbelin::ui
