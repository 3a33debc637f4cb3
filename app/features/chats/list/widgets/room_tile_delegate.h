#pragma once

#include <QtWidgets/QStyledItemDelegate>

#include <memory>

namespace orbelin::chats {

class AvatarPhotos;

// Paints one room row: avatar, title with its badges, time, one line of typing, draft or
// preview, and the unread count or the marked-unread dot. Everything is drawn as plain
// text from the model's cached texts; painting runs no text rules of its own and no SQL.
// A row is drawn once per look, into an image kept of it where one is at hand: when a room
// moves up, the rows it passed over only shift, and are copied from their image (opaque,
// over the list's background).
class RoomTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double kAvatar = 43;
    static constexpr int kRowHeight = 72;

    explicit RoomTileDelegate(AvatarPhotos* photos, QObject* parent = nullptr);
    ~RoomTileDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Rows drawn since the start, in place or into their image (the others were copied
    // from it).
    long rowsDrawn() const;

private:
    class RowImages;

    AvatarPhotos* photos_;
    std::unique_ptr<RowImages> images_;
};

}  // namespace orbelin::chats
