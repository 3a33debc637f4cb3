#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/ref.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/room/widgets/message_row_widget.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QHBoxLayout;
class QMenu;
class QStackedLayout;
class QVBoxLayout;

namespace orbelin::calls {
class CallActiveFlag;
}  // namespace orbelin::calls
namespace orbelin::core {
class Clock;
class ServiceContainer;
}  // namespace orbelin::core
namespace orbelin::ui {
class Navigator;
class ObIconButton;
class TextLabel;
class VirtualRowList;
}  // namespace orbelin::ui

namespace orbelin::chats {

class BubbleDiagnostics;
class BubbleImages;
class ChatEngine;
class ChatRoomScreenState;
class ChannelFooter;
class ComposerArea;
class DirectCallButtons;
class GroupCallBannerHost;
class GroupCallButtons;
class MessageListModel;
class RoomHeaderTitle;
class RoomListAdapter;
class RoomCallPort;

// The conversation screen at /home/chats/room?id=<roomId>: app bar (title, call buttons,
// chat menu, group info) or the selection bar, the message list and the bottom area.
class ChatRoomScreen : public QWidget {
    Q_OBJECT
public:
    // What other areas plug in (the mute sheet, report, disappearing timer, the message
    // action sheet); an empty hook leaves the entry without an effect.
    struct Hooks {
        std::function<void(QWidget* screen, ChatEngine& engine, const ChatRoom& room,
                           core::CancelTokenPtr cancel)>
            showMuteSheet;
        std::function<void(QWidget* screen, qint64 userId, bool alreadyBlocked,
                           core::CancelTokenPtr cancel)>
            openReport;
        std::function<void(QWidget* screen, const ChatRoom& room, core::CancelTokenPtr cancel)>
            pickDisappearing;
        std::function<void(ChatRoomScreen& screen, const ChatMessage& message)> onMessageAction;
    };

    ChatRoomScreen(core::ServiceContainer& container, ui::Navigator& navigator, qint64 roomId,
                   Hooks hooks = {}, QWidget* parent = nullptr);
    ~ChatRoomScreen() override;

    ChatRoomScreenState& state() const { return *state_; }
    ui::VirtualRowList* list() const { return list_; }
    ComposerArea* composer() const { return composer_; }
    RoomHeaderTitle* header() const { return header_; }
    GroupCallBannerHost* callBanner() const { return callBanner_; }
    // The chat menu's entries as they would show now (keys), and running one.
    QStringList chatMenuKeys() const;
    void runMenuAction(const QString& key);

protected:
    void changeEvent(QEvent* event) override;

private:
    void onWindowChanged();
    void rebuildChrome();
    void rebuildAppBar();
    void rebuildBottom();
    void syncPlaceholder();
    // The call controls follow the calls and the call flag without rebuilding the bar.
    void watchCalls();
    void followLifecycle();
    void onServicesChanged();
    void syncCallControls();
    void bindCallControls();
    bool callActive() const;

    core::ServiceContainer& container_;
    ui::Navigator& navigator_;
    qint64 roomId_;
    Hooks hooks_;
    core::ScreenRef ref_;
    std::shared_ptr<ChatEngine> engine_;
    core::CancelTokenPtr cancel_;
    std::shared_ptr<core::Clock> clock_;
    std::shared_ptr<RoomCallPort> callPort_;
    std::shared_ptr<calls::CallActiveFlag> callFlag_;
    bool watchingServices_ = true;
    std::unique_ptr<BubbleImages> images_;
    std::unique_ptr<BubbleDiagnostics> diagnostics_;
    MessageRowEnv env_;
    ChatRoomScreenState* state_;
    std::unique_ptr<RoomListAdapter> adapter_;
    MessageListModel* model_ = nullptr;

    QWidget* appBar_;
    QHBoxLayout* appBarRow_;
    RoomHeaderTitle* header_ = nullptr;
    QWidget* actions_ = nullptr;
    DirectCallButtons* directCalls_ = nullptr;
    GroupCallButtons* groupCalls_ = nullptr;
    GroupCallBannerHost* callBanner_ = nullptr;
    QWidget* selectionBar_ = nullptr;
    ui::VirtualRowList* list_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* messageArea_ = nullptr;
    QVBoxLayout* bottomHost_ = nullptr;
    QWidget* bottom_ = nullptr;
    ComposerArea* composer_ = nullptr;
    ChannelFooter* channelFooter_ = nullptr;
    struct UploadsShown {
        std::map<QString, double> progress;
        std::optional<UploadWait> wait;
        friend bool operator==(const UploadsShown&, const UploadsShown&) = default;
    };
    UploadsShown uploadsShown_;
    // The header's status line as last bound: typing and the connection follow the engine,
    // not the room row, so a change of theirs alone binds the header again.
    struct StatusShown {
        std::optional<QString> typing;
        bool connecting = false;
        friend bool operator==(const StatusShown&, const StatusShown&) = default;
    };
    StatusShown statusNow();
    StatusShown statusShown_;
    std::optional<ChatRoom> shownRoom_;
    int shownBottom_ = -1;
    bool shownSelecting_ = false;
};

}  // namespace orbelin::chats
