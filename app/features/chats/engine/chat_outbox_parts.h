#pragma once

#include "features/chats/engine/chat_outbox.h"
#include "features/chats/engine/chat_uploads.h"
#include "features/chats/engine/message_actions.h"
#include "features/chats/engine/message_edits.h"
#include "features/chats/engine/room_operations.h"

namespace orbelin::chats {

// The sending side of the engine, made once per engine: uploads, the outbox, edits,
// message actions and room operations, wired to each other and to the engine's hooks.
struct ChatSendingParts {
    ChatSendingParts(ChatEngineCore& engine, EngineRoomCalls calls)
        : core(engine)
        , uploads(engine)
        , outbox(engine, uploads)
        , edits(engine, outbox)
        , actions(engine, outbox, calls)
        , rooms(engine, calls) {
        uploads.setOutbox(&outbox);
        outbox.setEdits(&edits);
        core.sendingHooks().dispose = [this] {
            outbox.dispose();
            uploads.dispose();
            actions.dispose();
        };
    }

    ~ChatSendingParts() { core.sendingHooks() = {}; }
    ChatSendingParts(const ChatSendingParts&) = delete;
    ChatSendingParts& operator=(const ChatSendingParts&) = delete;

    ChatEngineCore& core;
    ChatUploads uploads;
    ChatOutbox outbox;
    MessageEdits edits;
    MessageActions actions;
    RoomOperations rooms;
};

}  // namespace orbelin::chats
