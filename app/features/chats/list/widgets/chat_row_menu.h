#pragma once

#include "core/base/cancel_token.h"
#include "core/base/log.h"
#include "core/runtime/async/task_scope.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/list/chat_list_actions.h"
#include "ui/widgets/overlays.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orbelin::core {
class Clock;
class ServiceContainer;
}  // namespace orbelin::core

namespace orbelin::chats {

class ChatEngine;
class RoomListModel;
class RoomListView;

// The row actions of one list screen: the menu (popup at the pointer, or a sheet), the
// actions with their snack bars and Undo, and the mute sheet. Its requests end with it:
// a screen closed while one is awaited touches nothing afterwards.
class ChatRowActions : public QObject {
    Q_OBJECT
public:
    ChatRowActions(QWidget* context, core::Clock& clock, QObject* parent = nullptr);
    ~ChatRowActions() override;

    void setEngine(std::shared_ptr<ChatEngine> engine) { engine_ = std::move(engine); }

    // Without a position the sheet, with one the popup menu anchored there.
    void showChatRowMenu(const ChatRoom& room, std::optional<QPoint> globalPos);
    void runChatListAction(const ChatRoom& room, ChatListAction action);
    void showMuteSheet(const ChatRoom& room, core::CancelTokenPtr cancel = {});

    // The open popup menu or sheet, for tests and the screenshots.
    QMenu* openMenu() const { return menu_; }
    ui::AppSheet* openSheet() const { return sheet_; }
    // The running requests.
    int runningCount() const { return tasks_.runningCount(); }

private:
    using Operation = std::function<QCoro::Task<void>()>;
    // Runs the operation; on failure an error snack. True when it succeeded.
    QCoro::Task<bool> showChatActionError(Operation operation);
    QCoro::Task<void> archive(ChatRoom room, bool archived);
    QCoro::Task<void> undoArchive(qint64 roomId, bool wasPinned);
    QCoro::Task<void> mute(ChatRoom room, QString choice, core::CancelTokenPtr cancel);
    void start(const QString& what, Operation operation);

    QPointer<QWidget> context_;
    core::Clock& clock_;
    std::shared_ptr<ChatEngine> engine_;
    QPointer<QMenu> menu_;
    QPointer<ui::AppSheet> sheet_;
    core::TaskScope tasks_{QStringLiteral("chatRowActions"), lcChats};  // last: goes first
};

// The list's row menus go to the actions: a right click's popup at the pointer, a long
// press's sheet.
void connectRowMenus(RoomListView* list, RoomListModel* model, ChatRowActions* actions);

// The mute sheet of a room shown from another screen (the conversation's chat menu): its
// request ends with that screen, as the list's own does.
void showMuteSheet(QWidget* screen, core::ServiceContainer& container, const ChatRoom& room,
                   core::CancelTokenPtr cancel = {});

}  // namespace orbelin::chats
