#pragma once

#include "features/chats/bubble/widgets/message_bubble.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/room/calls/room_call_port.h"
#include "features/chats/room/items/message_rows.h"
#include "features/chats/room/room/message_selection.h"

#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace orbelin::ui {
class TextLabel;
}

namespace orbelin::chats {

class CallEventCard;
class CentredChip;

// What the rows read besides their own MessageRow, the same for every row of a build.
struct MessageRowEnv {
    const ChatRoom* room = nullptr;
    qint64 myUserId = 0;
    core::Timestamp now;
    double listWidth = 0;
    std::function<void(const ChatMessage&)> onQuoteTap;
    std::function<void(const ChatMessage&)> onToggleSelect;
    std::function<void(const ChatMessage&)> onSwipeReply;
    std::function<void(const ChatMessage&)> onLongPress;
    std::function<std::optional<double>(const QString& clientId)> uploadProgress;
    // The call card's "Call back" / "Call again" as the calls allow it now, and running it.
    std::function<CallAgainView(const CallEvent&)> callAgain;
    std::function<void(const CallEvent&)> onCallAgain;
    BubbleContext bubbles;
};

// One list position: the day separator above, then the event line, the call card or the
// message bubble, wrapped in the selection row while selecting. Rebound as the list scrolls.
class MessageRowWidget : public QWidget {
    Q_OBJECT
public:
    MessageRowWidget(MessageRowKind kind, const MessageRowEnv* env, QWidget* parent = nullptr);
    void bind(const MessageRow& row);
    const MessageRow& row() const { return row_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int separatorHeight() const;
    int slotWidth() const;
    MessageBubbleInputs inputsOf(const MessageRow& row) const;

    MessageRowKind kind_;
    const MessageRowEnv* env_;
    MessageRow row_;
    CentredChip* separator_;
    CentredChip* eventLine_ = nullptr;
    CallEventCard* callCard_ = nullptr;
    MessageBubble* bubble_ = nullptr;
    QCheckBox* check_ = nullptr;
    bool pressed_ = false;
};

}  // namespace orbelin::chats
