#include "ui/widgets/text_layouts.h"

#include "ui/text/auto_fit.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace orbelin::ui {

AutoFitText::AutoFitText(QString text, QFont font, QWidget* parent)
    : QWidget(parent)
    , text_(std::move(text))
    , font_(std::move(font))
    , fittedSize_(pixelSizeOf(font_)) {
    setAccessibleName(text_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AutoFitText::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text_);
    refit();
    updateGeometry();
}

QFont AutoFitText::fittedFont() const {
    return withPixelSize(font_, fittedSize_);
}

double AutoFitText::fitFor(double width) const {
    return autoFitSize(text_, font_, fixedWidth_ > 0 ? fixedWidth_ : width).pixelSize;
}

void AutoFitText::refit() {
    const double size = fitFor(width());
    if (size != fittedSize_) {
        fittedSize_ = size;
        updateGeometry();
    }
    update();
}

int AutoFitText::heightForWidth(int width) const {
    const QFont font = withPixelSize(font_, fitFor(width));
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1, width), 1e6),
                                                           Qt::TextWordWrap, text_);
    return static_cast<int>(std::ceil(bounds.height()));
}

QSize AutoFitText::sizeHint() const {
    const QFontMetricsF metrics(fittedFont());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))),
                 static_cast<int>(std::ceil(metrics.height())));
}

void AutoFitText::resizeEvent(QResizeEvent* event) {
    refit();
    const int needed = heightForWidth(width());
    if (minimumHeight() != needed) {
        setMinimumHeight(needed);
    }
    QWidget::resizeEvent(event);
}

void AutoFitText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colorsOf(this).text);
    painter.setFont(fittedFont());
    painter.drawText(rect(), Qt::TextWordWrap | int(alignment_), text_);
}

StackedLastRightLayout::StackedLastRightLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

StackedLastRightLayout::~StackedLastRightLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void StackedLastRightLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* StackedLastRightLayout::itemAt(int index) const {
    return items_.value(index);
}

QLayoutItem* StackedLastRightLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    return items_.takeAt(index);
}

QSize StackedLastRightLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        w = std::max(w, hint.width());
        h += hint.height();
    }
    return QSize(w, h);
}

QSize StackedLastRightLayout::minimumSize() const {
    return sizeHint();
}

void StackedLastRightLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Own width: the widest child within the given width; the last child at its right edge.
    int ownWidth = 0;
    for (const QLayoutItem* item : items_) {
        ownWidth = std::max(ownWidth, std::min(item->sizeHint().width(), rect.width()));
    }
    int y = rect.top();
    for (qsizetype i = 0; i < items_.size(); ++i) {
        QLayoutItem* item = items_[i];
        const int w = std::min(item->sizeHint().width(), rect.width());
        const int h =
            item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
        const bool last = i == items_.size() - 1;
        const int x = last ? rect.left() + ownWidth - w : rect.left();
        item->setGeometry(QRect(x, y, w, h));
        y += h;
    }
}

}  // namespace orbelin::ui
