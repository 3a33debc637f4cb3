#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtWidgets/QScrollArea>

#include <functional>
#include <vector>

namespace orbelin::ui {
class AvatarImageSource;
}

namespace orbelin::chats {

// The recent strip: a "New group" chip (none without an action: its screen does not exist
// yet), then up to eight rooms (online peers first). Empty (no space at all) when no room
// qualifies.
class QuickChatsRow : public QScrollArea {
    Q_OBJECT
public:
    QuickChatsRow(std::function<void(qint64)> onOpen, std::function<void()> onNewGroup,
                  QWidget* parent = nullptr);

    void setImageSource(ui::AvatarImageSource* images) { images_ = images; }
    // The visible rooms in list order; rebuilds the chips only when what they show changed.
    void setRooms(const std::vector<const ChatRoom*>& rooms);
    bool isEmpty() const { return shown_.empty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild(const std::vector<ChatRoom>& rooms);
    // The same strip in another order or with other rooms: chips of rooms kept stay.
    void reorder(const std::vector<ChatRoom>& rooms);
    QWidget* makeChip(const ChatRoom& room, QWidget* strip);

    std::function<void(qint64)> onOpen_;
    std::function<void()> onNewGroup_;
    ui::AvatarImageSource* images_ = nullptr;
    std::vector<ChatRoom> shown_;
    std::vector<QWidget*> chips_;  // shown_'s, in its order
    QString language_;
};

}  // namespace orbelin::chats
