/*
 * Puts short-lived widgets over a window's content: a snack bar at the bottom and a modal sheet. A
 * message goes from showAppSnack to the host found in the window, which replaces the bar showing,
 * places the new one and starts the timer if there is no action. Links report a failure through
 * the same host. Neither the bar nor the sheet sits in a layout of the window, so both are placed
 * by hand, again at each window resize seen through an event filter.
 */
#include "ui/widgets/overlays.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::ui {

namespace {

// The visible bar. It is a child of the window and not of the host, because the host stays hidden
// and would hide its children too.
class SnackBar final : public QWidget {
public:
    SnackBar(const QString& text, bool error, QWidget* parent) : QWidget(parent), error_(error) {
        setObjectName(QStringLiteral("snackBar"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 8, 12);
        label_ = new TextLabel(text, appFont(14, 600),
                               error ? &AppColors::onDanger : &AppColors::surface, this);
        label_->setWrap(true);
        row->addWidget(label_, 1);
    }
    TextLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = colorsOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A plain message swaps the theme's colours: the text colour fills the bar and the label
        // is written in the surface colour.
        painter.setBrush(error_ ? c.danger : c.text);
        painter.drawRoundedRect(QRectF(rect()), 13, 13);
    }

private:
    bool error_;
    TextLabel* label_;
};

}  // namespace

SnackBarHost::SnackBarHost(core::Clock& clock, QWidget* window)
    : QWidget(window), clock_(clock), timer_(clock.createTimer()) {
    setObjectName(QStringLiteral("snackBarHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setSingleShot(true);
    connect(timer_.get(), &core::Timer::timeout, this, &SnackBarHost::dismiss);
    window->installEventFilter(this);
    // An explicit hide, so the host does not appear along with the window when that is shown.
    QWidget::hide();
}

SnackBarHost::~SnackBarHost() = default;

SnackBarHost* SnackBarHost::of(const QWidget* context) {
    if (!context) {
        return nullptr;
    }
    QWidget* window = context->window();
    // The lookup relies on the object name set in the constructor and on the host being a direct
    // child of the window.
    return window ? window->findChild<SnackBarHost*>(QStringLiteral("snackBarHost"),
                                                     Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void SnackBarHost::show(const QString& text, const QString& actionLabel,
                        std::function<void()> action, bool error) {
    dismiss();  // the new one replaces the one showing, at once
    auto* bar = new SnackBar(text, error, parentWidget());
    // A button needs both a label and a callable action; with just one of them the bar is a plain
    // timed message.
    if (!actionLabel.isEmpty() && action) {
        auto* button = new QPushButton(actionLabel, bar);
        button->setObjectName(QStringLiteral("snackAction"));
        button->setFlat(true);
        button->setFont(labelLarge());
        // The plain bar is filled with the theme's text colour, so the button's ink is picked per
        // theme to go with that fill.
        const QColor ink =
            error ? QColor(Qt::white)
                  : (themeOf(this).dark ? QColor(0x53, 0x54, 0xA0) : QColor(0xB4, 0xB5, 0xF5));
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 10px; }")
                .arg(ink.name()));
        // Gone before the action runs, so a snack bar the action shows stays.
        connect(button, &QPushButton::clicked, this, [this, action] {
            dismiss();
            action();
        });
        static_cast<QHBoxLayout*>(bar->layout())->addWidget(button, 0, Qt::AlignVCenter);
    }
    bar_ = bar;
    place();
    bar->show();
    bar->raise();
    // The same test as for the button, reversed: a bar with an action gets no timer and stays
    // until it is used, dismissed or replaced.
    if (actionLabel.isEmpty() || !action) {
        timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kDuration));
    }
}

void SnackBarHost::dismiss() {
    // Stopped first, or the time left from an old bar would cut short the one that replaces it.
    timer_->stop();
    if (bar_) {
        bar_->hide();
        // Deleted later because the call may come from a click on the bar's own button, which must
        // outlive its signal.
        bar_->deleteLater();
        bar_ = nullptr;
    }
}

bool SnackBarHost::isShowing() const {
    return bar_ != nullptr;
}

QString SnackBarHost::currentText() const {
    if (!bar_) {
        return {};
    }
    // The cast holds because show() is the one place that sets bar_, always to a SnackBar.
    return static_cast<SnackBar*>(bar_.data())->label()->text();
}

void SnackBarHost::place() {
    if (!bar_ || !parentWidget()) {
        return;
    }
    const QWidget* window = parentWidget();
    // Leaves 16 px at each side up to a width of 560: a window 400 wide gives 368 at x 16, one
    // 1000 wide gives 560 at x 220.
    const int w = std::min(window->width() - 32, 560);
    // heightForWidth is negative when the layout's height does not depend on its width; the size
    // hint is used then. The bar is never lower than 48.
    const int h = std::max(
        48, bar_->heightForWidth(w) > 0 ? bar_->heightForWidth(w) : bar_->sizeHint().height());
    bar_->setGeometry((window->width() - w) / 2, window->height() - h - 16, w, h);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void showAppSnack(const QWidget* context, const QString& text, const QString& actionLabel,
                  std::function<void()> action, bool error) {
    if (SnackBarHost* host = SnackBarHost::of(context)) {
        host->show(text, actionLabel, std::move(action), error);
    }
}

void openExternalLink(const QWidget* context, LinkOpener& opener, const QUrl& url) {
    // Taken before opening: the screen may be gone when the opener returns.
    const QString failure = couldNotOpenLinkText(textsOf(context));
    // Becomes null if the window is destroyed while the link is opening, and the failure is then
    // dropped.
    const QPointer<SnackBarHost> host = SnackBarHost::of(context);
    if (tryOpenLink(opener, url)) {
        return;
    }
    if (host) {
        host->show(failure);
    }
}

void openLegalPage(const QWidget* context, LinkOpener& opener, LegalPage page) {
    const QString code =
        core::isMongolian(textsOf(context)) ? QStringLiteral("mn") : QStringLiteral("en");
    openExternalLink(context, opener, legalPageUri(page, code));
}

AppSheet::AppSheet(QWidget* window, QWidget* content, bool showDragHandle)
    : QWidget(window), content_(content), handle_(showDragHandle) {
    setObjectName(QStringLiteral("appSheet"));
    surface_ = new QWidget(this);
    surface_->setObjectName(QStringLiteral("appSheetSurface"));
    auto* column = new QVBoxLayout(surface_);
    // The handle is painted from 10 to 14 px below the top edge, so a margin of 22 leaves 8 px
    // between it and the content.
    column->setContentsMargins(0, showDragHandle ? 22 : 12, 0, 12);
    // The layout makes the content a child of the surface, so it is destroyed with the sheet.
    column->addWidget(content);
    window->installEventFilter(this);
    surface_->installEventFilter(this);  // the content's height changes: place again
    place();
    show();
    raise();
    setFocus();
}

void AppSheet::place() {
    if (!parentWidget()) {
        return;
    }
    setGeometry(parentWidget()->rect());
    const int w = std::min(width(), 640);
    // At least 48 px of barrier stay free above the sheet: in a window 600 high, content asking
    // for 700 gets 552, and content asking for 60 gets the minimum of 120.
    const int h = std::min(height() - 48, std::max(surface_->sizeHint().height(), 120));
    surface_->setGeometry((width() - w) / 2, height() - h, w, h);
}

// Hidden before the signal, so receivers already find the sheet off the screen; deleted later, so
// it is still alive while they and the current mouse event finish.
void AppSheet::closeWith(const QVariant& value) {
    hide();
    Q_EMIT closed(value);
    deleteLater();
}

void AppSheet::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 0x52));
    const QRectF s = QRectF(surface_->geometry());
    QPainterPath path;
    // The shape reaches 24 px below the surface and the clip cuts that part off, so just the top
    // corners look round.
    path.addRoundedRect(s.adjusted(0, 0, 0, 24), 24, 24);
    painter.setClipRect(s);
    painter.fillPath(path, c.surface);
    if (handle_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.border);
        painter.drawRoundedRect(QRectF(s.center().x() - 16, s.top() + 10, 32, 4), 2, 2);
    }
}

void AppSheet::mousePressEvent(QMouseEvent* event) {
    // Presses that the surface's widgets ignore also arrive here, so the position tells them from
    // clicks on the barrier.
    if (!surface_->geometry().contains(event->position().toPoint())) {
        closeWith(QVariant());
        return;
    }
    QWidget::mousePressEvent(event);
}

bool AppSheet::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == parentWidget() && event->type() == QEvent::Resize) ||
        (watched == surface_ && event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

AppSheet* showAppSheet(const QWidget* context, QWidget* content, bool showDragHandle) {
    // The window owns the sheet and closing deletes it, so callers should wait for closed() rather
    // than keep the pointer.
    return new AppSheet(context->window(), content, showDragHandle);
}

}  // namespace orbelin::ui
