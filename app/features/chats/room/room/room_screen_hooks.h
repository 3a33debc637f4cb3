#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/provider.h"

#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

class QWidget;

namespace orbelin::chats {

class ChatEngine;
class ChatRoomScreen;
struct ChatMessage;
struct ChatRoom;

// What other features plug into the conversation screen (the mute sheet, report, the
// disappearing timer, the message action sheet), filled by their registration. A menu entry
// whose hook is empty is not shown.
struct RoomScreenHooks {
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

// The app's hooks; the room screens of the app are built with them.
inline const core::Provider<RoomScreenHooks> roomScreenHooksProvider{
    "roomScreenHooks", [](core::Ref&) {
        return std::make_shared<RoomScreenHooks>();
    }};

}  // namespace orbelin::chats
