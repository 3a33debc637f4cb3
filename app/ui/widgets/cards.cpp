/*
 * Draws cards and dialogs with rounded surfaces and soft shadows. A card's shadow falls outside
 * its own rectangle, so the card filters its ancestors' events and paints the shadow onto one of
 * them; the picture is cached by size and colour. A dialog instead centres an inner surface within
 * its own area and gives that surface a drop shadow effect.
 */
#include "ui/widgets/cards.h"

#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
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
    // The mask cuts the child off at the rounded corners. It depends on the size, so each resize
    // builds it again.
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

namespace {

constexpr int kShadowBlur = 50;
constexpr int kShadowDrop = 18;
// The shadow is drawn small and scaled up smoothly: a cheap, soft stand-in for a blur.
constexpr int kShadowScale = 10;

// A 200 × 100 box with 25 px of padding makes a 250 × 150 shadow. It is drawn at 25 × 15, where f
// is 0.1 and the box is 20 × 10 at 2.5, 2.5, and then stretched to full size, which blurs the
// edges.
QImage makeShadow(QSize box, double radius, const QColor& color) {
    const int pad = kShadowBlur / 2;
    const QSize full = box + QSize(2 * pad, 2 * pad);
    QImage small(std::max(1, full.width() / kShadowScale),
                 std::max(1, full.height() / kShadowScale), QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const double f = static_cast<double>(small.width()) / full.width();
        painter.drawRoundedRect(QRectF(pad * f, pad * f, box.width() * f, box.height() * f),
                                radius * f, radius * f);
    }
    return small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

bool RoundedCard::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        // A new parent means a new chain of ancestors, so the filters are set up afresh.
        case QEvent::ParentChange:
            watchAncestors();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            // The shadow lies on the host's surface, so the host has to repaint for the old one to
            // disappear.
            if (QWidget* host = shadowHost()) {
                host->update();
            }
            break;
        default:
            break;
    }
    return TapArea::event(event);
}

void RoundedCard::watchAncestors() {
    // The old filters come off first, or a former ancestor would keep sending its events here. An
    // entry may be null and is skipped.
    for (const auto& widget : watched_) {
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
    watched_.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
        // shadowHost stops at such a widget at the latest, so no filter is needed above it.
        if (w->autoFillBackground() || w->isWindow()) {
            break;
        }
    }
}

// Finds the nearest ancestor that holds the whole shadow. The search also ends at one that fills
// its background, which would cover a shadow painted further down the stack, or at the window.
QWidget* RoundedCard::shadowHost() const {
    const int pad = kShadowBlur / 2;
    // For a 200 × 100 card this runs from -25, -7 to 225, 143, the same 250 × 150 that makeShadow
    // produces. The drop of 18 moves it down.
    const QRect need = rect().adjusted(-pad, kShadowDrop - pad, pad, kShadowDrop + pad);
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        const QRect inHost(mapTo(w, need.topLeft()), need.size());
        if (w->rect().contains(inHost) || w->autoFillBackground() || w->isWindow()) {
            return w;
        }
    }
    return parentWidget();
}

bool RoundedCard::eventFilter(QObject* watched, QEvent* event) {
    // An ancestor's paint event runs before its children paint: the shadow goes under them.
    if (event->type() == QEvent::Paint && isVisible() && watched == shadowHost()) {
        paintShadow(static_cast<QWidget*>(watched));
    }
    return TapArea::eventFilter(watched, event);
}

void RoundedCard::paintShadow(QWidget* onto) {
    const QColor color = colorsOf(this).shadow;
    // Built again only for a new size or colour, because the host may paint far more often than
    // either changes.
    if (shadow_.isNull() || shadowFor_ != size() || shadowColor_ != color) {
        shadow_ = makeShadow(size(), radius_, color);
        shadowFor_ = size();
        shadowColor_ = color;
    }
    QPainter painter(onto);
    const int pad = kShadowBlur / 2;
    // The offset must match the top left corner that shadowHost measures with, or the shadow would
    // leave the area that was checked.
    painter.drawImage(mapTo(onto, QPoint(-pad, kShadowDrop - pad)), shadow_);
}

void RoundedCard::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.surface);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, radius_, radius_);
    // The ink goes on last, over the surface, and in the same box so that it keeps to the card's
    // outline.
    paintInk(painter, box);
}

// The child must not be null: it is laid out in the surface here, and resizeEvent asks it for its
// size.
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
    // At least 24 px stay free on each side, which also gives the shadow room.
    const QRect area = rect().adjusted(24, 24, -24, -24);
    const QSize hint = child_->sizeHint();
    // In a 400 px wide area a child that hints 200 gets 280, one that hints 500 gets 352, and none
    // gets more than 560. The width comes first because the height may depend on it.
    const int w = std::min({560, area.width(), std::max(hint.width(), 280)});
    // heightForWidth is -1 for a child whose height does not depend on its width, and then the
    // hint decides.
    const int h =
        std::min({720, area.height(), std::max(hint.height(), child_->heightForWidth(w))});
    surface_->setGeometry(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w,
                          h);
    QWidget::resizeEvent(event);
}

}  // namespace orbelin::ui
