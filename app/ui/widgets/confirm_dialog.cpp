/*
 * Asks a yes/no question in an overlay that covers a whole window and hands the answer to a
 * waiting coroutine. confirmDialog() builds the overlay, connects to its answered and destroyed
 * signals, then suspends. The buttons, a press on the barrier and Escape all lead to answer(),
 * which emits once, hides the overlay and schedules its deletion.
 */
#include "ui/widgets/confirm_dialog.h"

#include "core/base/async/one_shot.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/cards.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::ui {

ConfirmDialog::ConfirmDialog(QWidget* window, const Texts& texts) : QWidget(window) {
    setObjectName(QStringLiteral("confirmDialog"));
    setFocusPolicy(Qt::StrongFocus);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    auto* title = new TextLabel(texts.title, appFont(18, 800, -0.3), &AppColors::text, content);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setWrap(true);
    column->addWidget(title);
    auto* text = new TextLabel(texts.text, appFont(14), &AppColors::textMuted, content);
    text->setObjectName(QStringLiteral("confirmText"));
    text->setWrap(true);
    column->addWidget(text);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* cancel = new KitButton(KitButton::Kind::text, texts.cancel, content);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    actions->addWidget(cancel);
    auto* confirm = new KitButton(KitButton::Kind::text, texts.confirm, content);
    confirm->setObjectName(texts.confirmKey);
    actions->addWidget(confirm);
    column->addSpacing(8);
    column->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { answer(true); });
    card_ = new DialogCard(content, this);
    // The overlay is in no layout of the window, so it takes the window's size by hand here and
    // again in eventFilter() on each Resize.
    window->installEventFilter(this);
    setGeometry(window->rect());
    card_->setGeometry(rect());
    raise();
    show();
    setFocus();
}

void ConfirmDialog::answer(bool confirmed) {
    // A second click or key can arrive before the deferred deletion runs; the flag keeps it from
    // emitting again.
    if (answered_) {
        return;
    }
    answered_ = true;
    hide();
    // Emitted ahead of deleteLater(), so the given answer goes out before destroyed does.
    // Deferring the deletion also keeps the clicked button alive until its own handler has
    // returned.
    Q_EMIT answered(confirmed);
    deleteLater();
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

void ConfirmDialog::mousePressEvent(QMouseEvent* event) {
    // Presses ignored by the card's widgets propagate up to here as well, so the position is
    // mapped into the card: no child at that point means the barrier was hit.
    if (!card_->childAt(card_->mapFrom(this, event->position().toPoint()))) {
        answer(false);
    }
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        answer(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ConfirmDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        card_->setGeometry(rect());
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<bool> confirmDialog(const QWidget* context, ConfirmDialog::Texts texts) {
    // The context is read only before the suspension, and texts is held by value in the coroutine
    // frame.
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        co_return false;
    }
    core::OneShot<bool> answer;
    auto* dialog = new ConfirmDialog(window, texts);
    QObject::connect(dialog, &ConfirmDialog::answered,
                     [answer](bool confirmed) mutable { answer.setValue(confirmed); });
    // A window that goes away takes the dialog with it: that is a "no".
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.setValue(false); });
    const bool confirmed = co_await answer;
    co_return confirmed;
}

}  // namespace orbelin::ui
