#pragma once

#include "features/chats/list/live_group_call.h"
#include "ui/widgets/list_row.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace orbelin::core {
class Clock;
}

namespace orbelin::ui {
class Navigator;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::chats {

class ChatEngine;
class ChatRowActions;
class RoomListModel;
class RoomListView;

// "Archived chats" with "<n> chats"; key "archivedChats".
class ArchivedChatsRow : public ui::ListRow {
    Q_OBJECT
public:
    explicit ArchivedChatsRow(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void relabel();

    int count_ = 0;
    ui::TextLabel* subtitle_;
};

// The archived rooms with the same rows and menu as the chats list; rebuilt on every
// engine notification. `onBack` closes it.
class ArchivedChatsScreen : public QWidget {
    Q_OBJECT
public:
    ArchivedChatsScreen(std::shared_ptr<ChatEngine> engine, core::Clock& clock,
                        ui::Navigator& navigator, std::function<void()> onBack,
                        QWidget* parent = nullptr);
    ~ArchivedChatsScreen() override;

    RoomListView* list() const { return list_; }
    ChatRowActions* actions() const { return actions_; }
    void setLiveCalls(LiveGroupCalls calls);

private:
    void refresh();

    std::shared_ptr<ChatEngine> engine_;
    ui::Navigator& navigator_;
    RoomListModel* model_ = nullptr;
    RoomListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    ChatRowActions* actions_ = nullptr;
};

}  // namespace orbelin::chats
