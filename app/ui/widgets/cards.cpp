#include "ui/widgets/cards.h"

#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::ui {

namespace {

// The surface of a dialog: painted box, child clipped to it.
class DialogSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = colorsOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.border, 1));
        painter.setBrush(c.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    }
    void resizeEvent(QResizeEvent*) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 20, 20);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

}  // namespace

RoundedCard::RoundedCard(QWidget* child, QMargins padding, double radius, QWidget* parent)
    : TapArea(parent), radius_(radius) {
    setObjectName(QStringLiteral("cardBox"));
    setInkRadius(radius);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding);
    column->setSpacing(0);
    if (child) {
        column->addWidget(child);
    }
}

void RoundedCard::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.surface);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, radius_, radius_);
    paintInk(painter, box);
}

DialogCard::DialogCard(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    surface_ = new DialogSurface(this);
    surface_->setObjectName(QStringLiteral("obDialogCard"));
    auto* column = new QVBoxLayout(surface_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 6);
    shadow->setBlurRadius(24);
    shadow->setColor(colorsOf(parent).shadow);
    surface_->setGraphicsEffect(shadow);
}

void DialogCard::resizeEvent(QResizeEvent* event) {
    const QRect area = rect().adjusted(24, 24, -24, -24);
    const QSize hint = child_->sizeHint();
    const int w = std::min({560, area.width(), std::max(hint.width(), 280)});
    const int h =
        std::min({720, area.height(), std::max(hint.height(), child_->heightForWidth(w))});
    surface_->setGeometry(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w,
                          h);
    QWidget::resizeEvent(event);
}

}  // namespace orbelin::ui
