#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orbelin::core {
class Clock;
}
namespace orbelin::ui {
class TapArea;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::chats {

class BotBadge;
class LastSeenText;
class RoomAvatar;

// The app bar's title: the room's avatar, its title with the bot badge and the muted mark,
// and one status line (typing, connecting, members, assistant, online, last seen).
class RoomHeaderTitle : public QWidget {
    Q_OBJECT
public:
    RoomHeaderTitle(core::Clock& clock, QWidget* parent = nullptr);
    void bind(const ChatRoom& room, std::optional<QString> typing, bool connecting,
              std::function<void()> onTap);
    QString statusText() const;
    QString titleText() const;
    bool mutedShown() const;

private:
    core::Clock& clock_;
    ui::TapArea* tap_;
    RoomAvatar* avatar_ = nullptr;
    ui::TextLabel* title_;
    BotBadge* badge_;
    ui::TextLabel* muted_;
    ui::TextLabel* status_;
    LastSeenText* lastSeen_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::function<void()> onTap_;
};

}  // namespace orbelin::chats
