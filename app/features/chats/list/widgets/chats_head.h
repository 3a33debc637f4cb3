#pragma once

#include "features/chats/list/chats_filter.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <vector>

class QLineEdit;

namespace orbelin::core {
class AppLocalizations;
class Clock;
}  // namespace orbelin::core

namespace orbelin::ui {
class ObIconButton;
class SelectionFade;
class KitButton;
class ScreenHeader;
}  // namespace orbelin::ui

namespace orbelin::chats {

class ArchivedChatsRow;
class NotificationsBellButton;
class QuickChatsRow;

// One chip of the filter bar; announced as a button with its selected state.
class ChatsFilterChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFade{200};

    ChatsFilterChip(ChatsFilter filter, const QString& label, core::Clock& clock,
                    QWidget* parent = nullptr);
    ChatsFilter filter() const { return filter_; }
    void setSelectedChip(bool selected);
    bool isSelectedChip() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatsFilter filter_;
    bool selected_ = false;
    ui::SelectionFade* fade_;  // the look follows the selection over kFade
};

// The three chips in order; a tap reports its value, also when already selected.
class ChatsFilterBar : public QWidget {
    Q_OBJECT
public:
    ChatsFilterBar(const core::AppLocalizations& texts, core::Clock& clock,
                   QWidget* parent = nullptr);
    void setFilter(ChatsFilter filter);
    ChatsFilterChip* chip(ChatsFilter filter) const;

Q_SIGNALS:
    void changed(orbelin::chats::ChatsFilter filter);

private:
    std::vector<ChatsFilterChip*> chips_;
};

// What the header actions do. An action left empty (its screen does not exist yet) hides
// its entry.
struct ChatsHeaderCallbacks {
    std::function<void()> search;
    std::function<void()> notifications;
    std::function<void()> newChat;
    std::function<void()> newGroup;
    std::function<void()> findPeople;
};

// The page header "Chats" / "Messages" with every action; the screen shows the ones its
// layout and engine call for.
struct ChatsHeaderActions {
    ui::ObIconButton* search = nullptr;
    NotificationsBellButton* bell = nullptr;
    ui::ObIconButton* newChat = nullptr;
    ui::ObIconButton* newGroup = nullptr;
    ui::ObIconButton* findPeople = nullptr;

    ChatsHeaderCallbacks callbacks;

    // narrow: Search, bell, New chat (Find people without engine); wide: New group, Find
    // people, New chat (Find people alone without engine). The side bar carries Search and
    // the notifications there, and New chat stays: nothing else in the wide layout opens
    // the new conversation sheet.
    void show(bool wide, bool engine, int bellCount);
};

ui::ScreenHeader* makeChatsHeader(const ChatsHeaderCallbacks& callbacks, ChatsHeaderActions& out,
                                  QWidget* context);

// Everything above the room rows, in order: header, "Connecting…", search, chips, the
// recent strip, "Recent" with "Mark all read", the archived row and the no-match view.
class ChatsHead : public QWidget {
    Q_OBJECT
public:
    ChatsHead(const ChatsHeaderCallbacks& callbacks, QLineEdit* searchEditor,
              std::function<void(qint64)> openRoom, core::Clock& clock, QWidget* parent);

    ChatsHeaderActions actions;
    QWidget* connecting = nullptr;
    QWidget* searchSection = nullptr;
    ChatsFilterBar* filters = nullptr;
    QWidget* recentSection = nullptr;
    QuickChatsRow* quickChats = nullptr;
    ui::KitButton* markAllRead = nullptr;
    ArchivedChatsRow* archivedRow = nullptr;
    QWidget* noMatch = nullptr;
};

}  // namespace orbelin::chats
