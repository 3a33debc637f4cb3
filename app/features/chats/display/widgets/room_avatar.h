#pragma once

#include "features/chats/data/records/chat_room.h"
#include "features/chats/display/room_avatar_spec.h"

#include <QtWidgets/QWidget>

class QPainter;

namespace orbelin::ui {
class AvatarImageSource;
class UserAvatar;
struct AppColors;
}  // namespace orbelin::ui

namespace orbelin::chats {

// Paints the assistant's avatar: a filled disc with the robot outline at half its diameter.
void paintAssistantAvatar(QPainter& painter, const QRectF& circle, const ui::AppColors& colors);

// The assistant's avatar at a diameter; key "assistantAvatar".
class AssistantAvatar : public QWidget {
    Q_OBJECT
public:
    explicit AssistantAvatar(double diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double diameter_;
};

// The "AI" pill after a bot's name; key "botBadge", read as "AI assistant".
class BotBadge : public QWidget {
    Q_OBJECT
public:
    explicit BotBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// The avatar of a room: the assistant for a live bot peer, else the initials disc (and
// photo) of the peer with its online dot, or of the group or channel.
class RoomAvatar : public QWidget {
    Q_OBJECT
public:
    RoomAvatar(const ChatRoom& room, double diameter, bool online,
               ui::AvatarImageSource* images = nullptr, QWidget* parent = nullptr);

    void setRoom(const ChatRoom& room, bool online);
    const RoomAvatarSpec& spec() const { return spec_; }
    // The initials disc, or none while the assistant shows.
    ui::UserAvatar* userAvatar() const { return user_; }
    AssistantAvatar* assistantAvatar() const { return assistant_; }

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply();

    ChatRoom room_;
    bool online_;
    double diameter_;
    ui::AvatarImageSource* images_;
    RoomAvatarSpec spec_;
    ui::UserAvatar* user_ = nullptr;
    AssistantAvatar* assistant_ = nullptr;
};

}  // namespace orbelin::chats
