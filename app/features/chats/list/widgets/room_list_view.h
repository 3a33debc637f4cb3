#pragma once

#include <QtCore/QPointer>
#include <QtGui/QRegion>
#include <QtWidgets/QListView>

#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::chats {

class AvatarPhotos;
class RoomListModel;

// The scrolling list of room rows. An optional head widget rides over the model's head row,
// so the screen's header, search, chips and sections scroll together with the rooms. A
// click opens a room, a right click asks for the popup menu at the pointer, a press held
// for kLongPress asks for the sheet; Enter opens the current room.
class RoomListView : public QListView {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongPress{500};

    RoomListView(RoomListModel* model, core::Clock& clock, QWidget* parent = nullptr);
    ~RoomListView() override;

    RoomListModel* roomModel() const { return model_; }
    AvatarPhotos* photos() const { return photos_; }
    // The widget over the head row (owned by the view); its height is the row's.
    void setHead(QWidget* head);
    QWidget* head() const { return head_; }
    // The row's rectangle in view coordinates, by key ("room-12"); empty when not listed.
    QRect rectOfKey(const QString& key) const;
    // Lays out the head and the rows now, after the model or the head changed. Left to the
    // next paint, the layout would ask for a second paint of the whole list.
    void settle();
    // The part of the viewport the paint under way covers; empty between paints.
    const QRegion& paintedRegion() const { return painted_; }

Q_SIGNALS:
    void openRequested(qint64 roomId);
    void menuRequested(qint64 roomId, QPoint globalPos);  // a right click
    void sheetRequested(qint64 roomId);                   // a long press

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;

private:
    qint64 roomIdAt(QPoint pos) const;
    void syncHeadHeight();
    void placeHead();

    RoomListModel* model_;
    AvatarPhotos* photos_;
    QPointer<QWidget> head_;
    std::unique_ptr<core::Timer> holdTimer_;
    qint64 pressedRoom_ = 0;
    QPoint pressPos_;
    bool held_ = false;
    QRegion painted_;
};

}  // namespace orbelin::chats
