/*
 * Shows a page as a dialog over a dimmed barrier and fades the whole layer in and out. The
 * constructor puts the page in a holder chosen by its kind and starts a timer; step then drives
 * the opacity from elapsed time. A press outside the page only emits a signal, and it is close
 * that starts the fade out, after which the layer deletes itself. A page that must outlive the
 * layer has to be taken out first.
 */
#include "frame/routing/widgets/dialog_layer.h"

#include "core/base/clock.h"
#include "frame/routing/screen_titles.h"
#include "ui/layout/adaptive_layout.h"
#include "ui/theme/ease_out.h"
#include "ui/widgets/cards.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::frame {

namespace {

constexpr std::chrono::milliseconds kFrame{16};

// The panel's surface: rounded, in the surface colour.
class PanelBox final : public QWidget {
public:
    explicit PanelBox(QWidget* page, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dialogPanel"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // Adding the page to the layout also makes this box its parent, so the page is destroyed
        // with the box unless it is moved out.
        column->addWidget(page);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::colorsOf(this).surface);
        painter.drawRoundedRect(QRectF(rect()), 22, 22);
    }
};

}  // namespace

DialogLayer::DialogLayer(QWidget* page, PageKind kind, core::Clock& clock, QWidget* parent)
    : QWidget(parent), kind_(kind), clock_(clock), timer_(clock.createTimer()), page_(page) {
    setObjectName(QStringLiteral("dialogLayer"));
    setProperty(ui::kDialogLayerProperty, true);
    setAccessibleName(dismissBarrierText(ui::textsOf(parent)));
    // The press handler casts the holder back to DialogCard on the strength of this same test, so
    // the two must stay in step.
    if (kind == PageKind::adaptiveModal) {
        holder_ = new ui::DialogCard(page, this);
    } else {
        holder_ = new PanelBox(page, this);
    }
    effect_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect_);
    // Starts invisible, so a paint before the first tick doesn't flash the page at full opacity.
    setOpacity(0);
    timer_->setSingleShot(false);
    connect(timer_.get(), &core::Timer::timeout, this, &DialogLayer::step);
    startedAt_ = clock_.monotonic();
    timer_->start(kFrame);
}

DialogLayer::~DialogLayer() = default;

QWidget* DialogLayer::takePage(QWidget* newParent) {
    QWidget* page = page_;
    if (page) {
        // Qt hides a widget when its parent changes, so the page must be shown again in its new
        // place. A second call returns null.
        page->setParent(newParent);
    }
    page_ = nullptr;
    return page;
}

void DialogLayer::close() {
    // A repeated call must not restart the fade.
    if (closing_) {
        return;
    }
    closing_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The fade out starts from the opacity on screen.
    const double from = opacity_;
    startedAt_ = clock_.monotonic() -
                 std::chrono::milliseconds(static_cast<long long>((1.0 - from) * kFadeOut.count()));
    // A finished fade in has removed the effect; a close during the fade in still finds it.
    if (!effect_) {
        effect_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect_);
    }
    setOpacity(from);
    timer_->start(kFrame);
}

void DialogLayer::step() {
    // Progress follows the clock and not the number of ticks, so late ticks don't lengthen the
    // fade.
    const auto elapsed = clock_.monotonic() - startedAt_;
    if (closing_) {
        const double t = double(elapsed.count()) / double(kFadeOut.count());
        setOpacity(1.0 - ui::easeOut(t));
        if (t >= 1.0) {
            timer_->stop();
            hide();
            // Deletion is deferred because this runs inside the timer's own signal.
            deleteLater();
        }
        return;
    }
    const double t = double(elapsed.count()) / double(kFadeIn.count());
    setOpacity(ui::easeOut(t));
    if (t >= 1.0) {
        timer_->stop();
        // At rest the page draws without the effect's extra pass.
        setGraphicsEffect(nullptr);
        // Qt deletes an effect when it is removed, so the pointer is cleared too; setOpacity then
        // just records the value.
        effect_ = nullptr;
    }
}

void DialogLayer::setOpacity(double opacity) {
    opacity_ = opacity;
    if (effect_) {
        effect_->setOpacity(opacity);
    }
}

// Centres a panel of at most 720 by 840 inside a margin of 24. A 1000 by 700 layer leaves 952 by
// 652, so the panel is 720 by 652 at (140, 24).
QRect DialogLayer::panelRect() const {
    const QRect area = rect().adjusted(24, 24, -24, -24);
    const int w = std::min(720, area.width());
    const int h = std::min(840, area.height());
    return {area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h};
}

void DialogLayer::resizeEvent(QResizeEvent* event) {
    holder_->setGeometry(kind_ == PageKind::adaptiveModal ? rect() : panelRect());
    QWidget::resizeEvent(event);
}

void DialogLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, kBarrierAlpha));
}

void DialogLayer::mousePressEvent(QMouseEvent* event) {
    // A dialog card fills the layer; only its surface is the page.
    const QWidget* surface = kind_ == PageKind::adaptiveModal
                                 ? static_cast<ui::DialogCard*>(holder_)->surface()
                                 : holder_;
    const QRect inside(surface->mapTo(this, QPoint(0, 0)), surface->size());
    // Presses the page ignores also arrive here, so the position has to be checked before asking
    // for dismissal.
    if (!inside.contains(event->position().toPoint()) && !closing_) {
        event->accept();
        Q_EMIT dismissRequested();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace orbelin::frame
