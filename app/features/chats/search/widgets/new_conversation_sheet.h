#pragma once

#include "core/runtime/async/task_scope.h"
#include "core/runtime/ref.h"
#include "features/chats/search/widgets/search_rows.h"
#include "features/social/social_providers.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orbelin::core {
class ServiceContainer;
}

namespace orbelin::ui {
class AvatarImageSource;
class Navigator;
class ObIconButton;
}  // namespace orbelin::ui

namespace orbelin::chats {

// The chooser behind the chats list's "New chat" button: create a group or a channel, find
// people, or tap a friend to open (or create) the direct chat and go to it. It reads the
// friends list and opens chats through the engine; it never calls the server itself. One
// open at a time: while one runs every person row is inert. A row whose screen does not
// exist yet is left out.
class NewConversationSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFriendsBatch = 30;

    NewConversationSheet(core::ServiceContainer& container, ui::Navigator& navigator,
                         QWidget* parent = nullptr);

    void openChatWith(qint64 userId);
    std::optional<qint64> openingUserId() const { return openingUserId_; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildFriends();
    void buildFriends();
    void appendFriendRows(int upTo, QWidget* area);
    void growFriends();
    QCoro::Task<void> runOpenChat(qint64 userId);
    bool isMounted() const;
    void closeSheet();
    void closeAndGo(const QString& location);

    core::ScreenRef ref_;
    ui::Navigator& navigator_;
    ui::AvatarImageSource* images_ = nullptr;
    std::optional<qint64> openingUserId_;
    CoalescedBuild buildFriends_;
    QWidget* body_;
    QVBoxLayout* column_;
    QScrollArea* scroll_ = nullptr;
    QWidget* friends_ = nullptr;
    QVBoxLayout* friendsColumn_ = nullptr;
    std::shared_ptr<social::UserList> friendsList_;  // while it has friends to show
    int shownFriends_ = 0;
    bool builtMongolian_ = false;
    QMetaObject::Connection textsConnection_;
    core::TaskScope tasks_;  // last: goes first
};

// Opens the sheet over the context's window as a modal bottom sheet.
NewConversationSheet* showNewConversationSheet(const QWidget* context,
                                               core::ServiceContainer& container,
                                               ui::Navigator& navigator);

// The narrow header's "New chat" button (key "newChat"): opens the sheet.
ui::ObIconButton* makeNewChatButton(core::ServiceContainer& container, ui::Navigator& navigator,
                                    QWidget* parent);

}  // namespace orbelin::chats
