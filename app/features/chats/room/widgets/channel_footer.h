#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/async/task_scope.h"
#include "features/chats/data/records/chat_room.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

namespace orbelin::core {
class Clock;
}
namespace orbelin::ui {
class KitButton;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::chats {

class ChatEngine;

// The bottom bar of a channel for readers (neither owner nor admin): one Mute / Unmute
// button. The label follows the room the screen binds; it changes once the engine has
// stored the new mute time.
class ChannelFooter : public QWidget {
    Q_OBJECT
public:
    ChannelFooter(ChatEngine* engine, core::Clock& clock, core::CancelTokenPtr cancel,
                  QWidget* parent = nullptr);
    ~ChannelFooter() override;

    void bind(const ChatRoom& room);
    bool isBusy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> toggleMute(bool muted);
    void sync();

    QPointer<ChatEngine> engine_;
    core::Clock& clock_;
    core::CancelTokenPtr cancel_;
    ui::TextLabel* icon_;
    ui::KitButton* button_;
    ChatRoom room_;
    bool muted_ = false;
    bool busy_ = false;
    core::TaskScope tasks_;  // last
};

}  // namespace orbelin::chats
