#pragma once

#include "core/base/log.h"
#include "core/runtime/async/task_scope.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/chat_change_set.h"
#include "features/chats/list/chats_filter.h"
#include "features/chats/list/widgets/archived_chats.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QLineEdit;
class QStackedWidget;

namespace orbelin::core {
class Clock;
class ScreenRef;
class ServiceContainer;
}  // namespace orbelin::core

namespace orbelin::ui {
class AvatarImageSource;
class Navigator;
}  // namespace orbelin::ui

namespace orbelin::chats {

class ChatEngine;
class ChatRowActions;
class ChatsHead;
struct ChatsHeaderActions;
class RoomListModel;
class RoomListView;

// The Chats tab: the engine's rooms searched and filtered in one scrolling list (header,
// search, chips, recent strip, "Recent", the archived row and the rows), or the empty
// panel; nothing while the engine's first read of its rooms is still out. Rebuilt when a
// room's record changes, the search changes or a chip is tapped (only the rows whose room
// changed repaint); it never talks to the store.
class ChatsScreen : public QWidget {
    Q_OBJECT
public:
    ChatsScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                QWidget* parent = nullptr);
    ~ChatsScreen() override;

    // Parts the tests and the benchmark drive.
    QLineEdit* searchEditor() const { return search_; }
    RoomListView* list() const { return list_; }
    RoomListModel* model() const { return model_; }
    ChatsHead* head() const { return head_; }
    ChatRowActions* rowActions() const { return actions_; }
    ArchivedChatsScreen* archivedScreen() const { return archived_; }
    ChatsFilter filter() const { return filter_; }
    void setFilter(ChatsFilter filter);
    bool isWide() const;
    bool showsEmptyPanel() const;
    // The account's store cannot be used in this run: an error in place of the list.
    bool showsBrokenStore() const;
    // The engine's room list has not been read yet: the page shows nothing.
    bool showsPending() const;
    // Rebuilds now (the engine's notification does the same on the next turn).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // `changes`: what the engine changed since the last rebuild (none: anything may have).
    void refreshRooms(const ChatChangeSet* changes);
    void build();
    void followEngine();
    void openRoom(qint64 roomId);
    void openArchived();
    void closeArchived();
    void markAllRead();
    void scheduleSearchClear();
    void showStoreNotice();
    int bellCount() const;
    void onTextsChanged();
    void useAvatarPhotos(const std::vector<ChatRoom>& rooms);

    core::ServiceContainer& container_;
    ui::Navigator& navigator_;
    std::shared_ptr<core::Clock> clock_;
    std::unique_ptr<core::ScreenRef> ref_;
    std::shared_ptr<ChatEngine> engine_;
    std::vector<QMetaObject::Connection> engineConnections_;
    ChatsFilter filter_ = ChatsFilter::all;
    QString language_;
    QPointer<QWidget> watchedWindow_;

    QStackedWidget* pages_ = nullptr;  // the list or the empty panel; the archived page
    QWidget* mainPage_ = nullptr;
    QStackedWidget* main_ = nullptr;
    QWidget* emptyPanel_ = nullptr;
    QWidget* brokenPanel_ = nullptr;
    QWidget* pendingPage_ = nullptr;  // nothing, until the store has answered
    std::unique_ptr<ChatsHeaderActions> emptyActions_;
    QLineEdit* search_ = nullptr;
    RoomListModel* model_ = nullptr;
    RoomListView* list_ = nullptr;
    ChatsHead* head_ = nullptr;
    ChatRowActions* actions_ = nullptr;
    QPointer<ArchivedChatsScreen> archived_;
    bool clearScheduled_ = false;
    bool photosSet_ = false;
    std::shared_ptr<ui::AvatarImageSource> images_;
    core::TaskScope tasks_{QStringLiteral("chatsScreen"), lcChats};  // last: goes first
};

}  // namespace orbelin::chats
