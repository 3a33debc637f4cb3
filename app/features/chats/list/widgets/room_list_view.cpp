/*
 * Shows the rooms of a RoomListModel and turns mouse and keyboard input into requests to open a
 * room, show its menu or show its sheet. A head widget can lie over row 0: syncHeadHeight carries
 * its height into the model, and placeHead moves it to wherever that row now is, after each
 * scroll, resize or layout. Press, move, release and the hold timer share pressedRoom_ and held_,
 * so that one press ends in at most one of opening and the sheet.
 */
#include "features/chats/list/widgets/room_list_view.h"

#include "core/base/clock.h"
#include "features/chats/list/widgets/avatar_photos.h"
#include "features/chats/list/widgets/room_list_model.h"
#include "features/chats/list/widgets/room_tile_delegate.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>

namespace orbelin::chats {

RoomListView::RoomListView(RoomListModel* model, core::Clock& clock, QWidget* parent)
    : QListView(parent)
    , model_(model)
    , photos_(new AvatarPhotos(this))
    , holdTimer_(clock.createTimer()) {
    setObjectName(QStringLiteral("roomList"));
    setModel(model_);
    setItemDelegate(new RoomTileDelegate(photos_, this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAttribute(Qt::WA_Hover);
    // The list paints its own background (the screen's), so a repaint of rows stops here
    // instead of painting the screens under it first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setStyleSheet(QString());
    // An arrived photo repaints the whole viewport, whichever rows use it.
    connect(photos_, &AvatarPhotos::arrived, viewport(), qOverload<>(&QWidget::update));
    holdTimer_->setSingleShot(true);
    connect(holdTimer_.get(), &core::Timer::timeout, this, [this] {
        if (pressedRoom_ != 0) {
            // Set before the signal, so the release that follows a long press does not open the
            // room as well.
            held_ = true;
            Q_EMIT sheetRequested(pressedRoom_);
        }
    });
}

RoomListView::~RoomListView() = default;

void RoomListView::setHead(QWidget* head) {
    // The view owns its head: setting another, or null, deletes the one before.
    delete head_;
    head_ = head;
    if (!head_) {
        model_->setHeadHeight(0);
        return;
    }
    head_->setParent(viewport());
    // The filter lets the view hear when the head's layout asks for another size.
    head_->installEventFilter(this);
    // setParent hides a widget, so it has to be shown again.
    head_->show();
    syncHeadHeight();
    placeHead();
}

// Asks the rows one by one. The rectangle is in viewport coordinates, and empty when no row has
// the key.
QRect RoomListView::rectOfKey(const QString& key) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row);
        if (index.data(RoomListModel::KeyRole).toString() == key) {
            return visualRect(index);
        }
    }
    return {};
}

bool RoomListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == head_ && event->type() == QEvent::LayoutRequest) {
        syncHeadHeight();
    }
    // The request is only observed here; the head still receives it.
    return QListView::eventFilter(watched, event);
}

void RoomListView::syncHeadHeight() {
    if (!head_) {
        return;
    }
    const int width = viewport()->width();
    const int height =
        head_->hasHeightForWidth() ? head_->heightForWidth(width) : head_->sizeHint().height();
    if (height != model_->headHeight()) {
        // At least 1, because a height of 0 would remove the head row from the model.
        model_->setHeadHeight(std::max(1, height));
        // Lays the rows out now rather than later, so placeHead finds row 0 at its new size.
        doItemsLayout();
    }
    placeHead();
}

void RoomListView::placeHead() {
    if (!head_ || !model_->hasHead()) {
        return;
    }
    // The row's top turns negative as the list scrolls: 30 pixels down it is -30, and the head
    // moves up with it.
    const QRect row = visualRect(model_->index(0));
    head_->setGeometry(0, row.top(), viewport()->width(), model_->headHeight());
}

// Carries out pending layout at once, from the head's height through its inner layout to the rows,
// so that positions read afterwards are current.
void RoomListView::settle() {
    syncHeadHeight();
    if (head_ && head_->layout()) {
        head_->layout()->activate();
    }
    executeDelayedItemsLayout();
}

void RoomListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    if (roles.isEmpty() || roles.contains(Qt::SizeHintRole)) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // A change of content alone keeps the rows' sizes: QListView would lay every row out
    // again, and the item view would measure every changed row for the region to repaint.
    // Only the rows on screen repaint.
    const int count = model_->rowCount();
    if (count == 0) {
        return;
    }
    // Clips the changed range to the screen: if rows 0 to 99 changed and rows 10 to 18 are
    // visible, only 10 to 18 are passed on. Where a corner point hits no row, the first or last
    // row of the list stands in.
    const QModelIndex top = indexAt(QPoint(0, 0));
    const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
    const int first = std::max(topLeft.row(), top.isValid() ? top.row() : 0);
    const int last = std::min(bottomRight.row(), bottom.isValid() ? bottom.row() : count - 1);
    if (first <= last) {
        // Calls the grandparent on purpose, passing over QListView's own handler and its layout.
        QAbstractItemView::dataChanged(model_->index(first), model_->index(last), roles);
    }
}

void RoomListView::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before QListView opens its own on the same viewport;
        // two must not be active there at once.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), ui::colorsOf(this).background);
    }
    // Holds the region only while the base class paints, and is empty at other times.
    painted_ = event->region();
    QListView::paintEvent(event);
    painted_ = QRegion();
}

void RoomListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    placeHead();
}

void RoomListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A head whose height depends on its width may need another height now.
    syncHeadHeight();
}

void RoomListView::updateGeometries() {
    QListView::updateGeometries();
    placeHead();
}

qint64 RoomListView::roomIdAt(QPoint pos) const {
    const QModelIndex index = indexAt(pos);
    // 0 means no room: empty space below the rows, or the head row, which gives no id.
    return index.isValid() ? index.data(RoomListModel::RoomIdRole).toLongLong() : 0;
}

void RoomListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const qint64 roomId = roomIdAt(pos);
    // A right press ends here without reaching QListView, so it does not change the selection.
    if (event->button() == Qt::RightButton) {
        if (roomId != 0) {
            Q_EMIT menuRequested(roomId, event->globalPosition().toPoint());
        }
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // 0 when the press missed every room; then neither the timer nor the release does anything
        // with it.
        pressedRoom_ = roomId;
        pressPos_ = pos;
        held_ = false;
        if (roomId != 0) {
            holdTimer_->start(kLongPress);
        }
    }
}

void RoomListView::mouseMoveEvent(QMouseEvent* event) {
    // Beyond the drag distance the press counts as a movement: clearing the room cancels both the
    // long press and the opening at release.
    if (pressedRoom_ != 0 && (event->position().toPoint() - pressPos_).manhattanLength() >
                                 QApplication::startDragDistance()) {
        holdTimer_->stop();
        pressedRoom_ = 0;
    }
    QListView::mouseMoveEvent(event);
}

void RoomListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    holdTimer_->stop();
    // Copied and cleared before the signal, so no press is left pending while the room opens.
    const qint64 pressed = pressedRoom_;
    pressedRoom_ = 0;
    // Opens only if the button comes up over the same room it went down on, and the hold has not
    // fired.
    if (!held_ && pressed != 0 && roomIdAt(event->position().toPoint()) == pressed) {
        Q_EMIT openRequested(pressed);
    }
    held_ = false;
}

void RoomListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With no current row, or on the head, this is 0, and the key goes on to QListView.
        const qint64 roomId = currentIndex().data(RoomListModel::RoomIdRole).toLongLong();
        if (roomId != 0) {
            Q_EMIT openRequested(roomId);
            return;
        }
    }
    if (event->key() == Qt::Key_Menu) {
        const QModelIndex current = currentIndex();
        const qint64 roomId = current.data(RoomListModel::RoomIdRole).toLongLong();
        if (roomId != 0) {
            // A key press has no mouse position, so the menu is asked for at the middle of the
            // current row.
            Q_EMIT menuRequested(roomId, viewport()->mapToGlobal(visualRect(current).center()));
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void RoomListView::contextMenuEvent(QContextMenuEvent* event) {
    // The right button is handled at its press; keyboard menus come through keyPressEvent.
    event->accept();
}

}  // namespace orbelin::chats
