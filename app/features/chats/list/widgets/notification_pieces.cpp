/*
 * Draws the notifications bell with its unread badge and wraps the chats pages in a plain
 * container. setCount() stores the count, updates the badge and places it again, then relabel()
 * brings the spoken name and tooltip up to date.
 */
#include "features/chats/list/widgets/notification_pieces.h"

#include "core/l10n/app_localizations.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/unread_badge.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

// A count of 3 gives "Notifications, 3 unread" in English; 0 gives just "Notifications".
QString bellLabel(const core::AppLocalizations& texts, int count) {
    QString label =
        core::pickText(texts, QStringLiteral("Notifications"), QStringLiteral("Мэдэгдэл"));
    if (count > 0) {
        label +=
            core::pickText(texts, QStringLiteral(", %1 unread"), QStringLiteral(", %1 уншаагүй"))
                .arg(count);
    }
    return label;
}

}  // namespace

NotificationsBellButton::NotificationsBellButton(QWidget* parent)
    : ui::ObIconButton(ui::Icon::notificationsNone, QString(), ui::ObIconButtonVariant::outlined,
                       parent)
    , badge_(new ui::UnreadBadge(0, true, this)) {
    badge_->setObjectName(QStringLiteral("notificationsBellBadge"));
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->hide();
    relabel();
}

void NotificationsBellButton::setCount(int count) {
    // Told on every change of the chats list: the same count touches nothing.
    count = std::max(0, count);
    if (count != count_) {
        count_ = count;
        badge_->setCount(count_);
        badge_->setVisible(count_ > 0);
        // A new count can change the badge's width, so it is placed again; the null event skips
        // the base class handling.
        resizeEvent(nullptr);
    }
    // Outside the test, because the language may have changed while the count did not.
    relabel();
}

void NotificationsBellButton::relabel() {
    const core::AppLocalizations& texts = ui::textsOf(this);
    const QString label = bellLabel(texts, count_);
    if (label != accessibleName()) {
        setAccessibleName(label);
    }
    const QString tip =
        core::pickText(texts, QStringLiteral("Notifications"), QStringLiteral("Мэдэгдэл"));
    if (tip != toolTip()) {
        setToolTip(tip);
    }
}

void NotificationsBellButton::changeEvent(QEvent* event) {
    // The texts are looked up from this widget, so a new parent can mean another language.
    if (event->type() == QEvent::ParentChange) {
        relabel();
    }
    ui::ObIconButton::changeEvent(event);
}

void NotificationsBellButton::resizeEvent(QResizeEvent* event) {
    if (event) {
        ui::ObIconButton::resizeEvent(event);
    }
    const QRect box = this->box() ? this->box()->geometry() : rect();
    // With a 40 by 40 box at (8, 8), right() is 47, so an 18 wide badge lands at x 35, y 2,
    // overhanging the corner.
    badge_->move(box.right() - badge_->width() + 6, box.top() - 6);
    badge_->raise();
}

PushPermissionPrompt::PushPermissionPrompt(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
}

}  // namespace orbelin::chats
