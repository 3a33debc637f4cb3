#pragma once

#include <QtWidgets/QStyledItemDelegate>

namespace orbelin::chats {

class AvatarPhotos;

// Paints one room row: avatar, title with its badges, time, one line of typing, draft or
// preview, and the unread count or the marked-unread dot. Everything is drawn as plain
// text from the model's cached texts; painting runs no text rules of its own and no SQL.
class RoomTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double kAvatar = 43;
    static constexpr int kRowHeight = 72;

    explicit RoomTileDelegate(AvatarPhotos* photos, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), photos_(photos) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    AvatarPhotos* photos_;
};

}  // namespace orbelin::chats
