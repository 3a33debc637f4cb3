#pragma once

#include "features/chats/data/records/chat_room.h"
#include "features/chats/room/calls/room_call_port.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace orbelin::ui {
class KitButton;
class ObIconButton;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::chats {

// Voice and video buttons of a direct room's header. Views only: the screen binds them
// again whenever the room, the calls or the call flag change.
class DirectCallButtons : public QWidget {
    Q_OBJECT
public:
    explicit DirectCallButtons(QWidget* parent = nullptr);
    void bind(const ChatRoom& room, RoomCallPort* port, bool callActive);

private:
    void start(calls::CallKind kind);

    ui::ObIconButton* voice_;
    ui::ObIconButton* video_;
    ChatRoom room_;
    QPointer<RoomCallPort> port_;
};

// A group's header buttons: start a voice or video call, or join the live one.
class GroupCallButtons : public QWidget {
    Q_OBJECT
public:
    explicit GroupCallButtons(QWidget* parent = nullptr);
    void bind(const ChatRoom& room, RoomCallPort* port, bool callActive);

private:
    ui::ObIconButton* voice_;
    ui::ObIconButton* video_;
    ui::ObIconButton* join_;
    ChatRoom room_;
    GroupCallButtonsView view_;
    QPointer<RoomCallPort> port_;
};

// The strip under a group's header while the group has a live call: its kind and size, and
// Join, Return to call or "Call is full". Hidden otherwise.
class GroupCallBannerHost : public QWidget {
    Q_OBJECT
public:
    explicit GroupCallBannerHost(QWidget* parent = nullptr);
    void bind(const ChatRoom& room, RoomCallPort* port, bool callActive);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retext();

    ui::TextLabel* icon_;
    ui::TextLabel* title_;
    ui::TextLabel* note_;
    ui::KitButton* join_;
    ui::KitButton* return_;
    GroupCallBannerView view_;
    QPointer<RoomCallPort> port_;
};

}  // namespace orbelin::chats
