#pragma once

#include "ui/widgets/icon_button.h"

#include <QtWidgets/QWidget>

namespace orbelin::ui {
class UnreadBadge;
}

namespace orbelin::chats {

// The outlined bell: "Notifications" (", <n> unread"), with the count's badge at its corner
// (key "notificationsBellBadge") when above 0.
class NotificationsBellButton : public ui::ObIconButton {
    Q_OBJECT
public:
    explicit NotificationsBellButton(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    ui::UnreadBadge* badge() const { return badge_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relabel();

    int count_ = 0;
    ui::UnreadBadge* badge_;
};

// Shows its child. Asking for notification permission and registering a push token after
// the first frame has no desktop side (the app has no push service), so nothing is asked.
class PushPermissionPrompt : public QWidget {
    Q_OBJECT
public:
    explicit PushPermissionPrompt(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

private:
    QWidget* child_;
};

}  // namespace orbelin::chats
