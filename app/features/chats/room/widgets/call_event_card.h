#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/records/message_parts.h"
#include "features/chats/room/calls/room_call_port.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace orbelin::ui {
class KitButton;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::chats {

// The card a call leaves in a chat: an icon by kind and missed, the call text split into a
// title and details with the time, and "Call back" / "Call again" while a call can be placed.
class CallEventCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 220;
    static constexpr int kMaxWidth = 280;

    explicit CallEventCard(QWidget* parent = nullptr);
    // again: the card's button as the calls allow it now; onAgain runs it.
    void bind(const ChatRoom& room, const SystemEvent& event, qint64 myUserId,
              core::Timestamp createdAt, CallAgainView again, std::function<void()> onAgain);

    bool mine() const { return mine_; }
    bool missed() const { return missed_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::TextLabel* title_;
    ui::TextLabel* details_;
    ui::KitButton* again_;
    std::function<void()> onAgain_;
    bool video_ = false;
    bool mine_ = false;
    bool missed_ = false;
};

}  // namespace orbelin::chats
