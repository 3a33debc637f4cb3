#pragma once

#include "core/runtime/async/shared_future.h"
#include "core/runtime/provider.h"
#include "features/chats/data/store/chat_database_factory.h"
#include "features/chats/engine/chat_engine_core.h"

#include <memory>
#include <optional>

namespace orbelin::core {
class Clock;
}

namespace orbelin::chats {

// The chat store of the account the app was last signed in with, opened and its room list
// read while the session restore still waits for the server: the engine made for that
// account takes both over, so the chats list's first frame shows the stored rooms. Started
// only when that account's file exists (a new account has no rooms to show); for any other
// outcome of the restore the store is closed unused, on the slot, before what follows there.
class ChatStoreHeadStart {
public:
    struct Started {
        core::SharedFuture<ChatStorePtr> store;
        core::SharedFuture<RoomListRead> firstList;
    };

    // Nothing starts without an account; `slot` must outlive the object.
    ChatStoreHeadStart(ChatDbSlot& slot, const ChatDatabaseFactory& factory, FolderFn outboxDir,
                       std::optional<qint64> userId, std::shared_ptr<core::Clock> clock);
    ~ChatStoreHeadStart();

    bool isStarted() const { return started_.has_value(); }
    // For the engine of `userId`: the open store and its first list, once. Another account
    // gets none, and the store opened for nothing is closed first.
    std::optional<Started> take(qint64 userId);
    // Closes the store if nobody took it (signed out).
    void drop();

private:
    ChatDbSlot& slot_;
    std::optional<qint64> userId_;
    std::optional<Started> started_;
};

// Made with the app's first read of the chat engine (before the session restore starts);
// the engine's provider takes or drops it once the restore has decided.
extern const core::Provider<ChatStoreHeadStart> chatStoreHeadStartProvider;

}  // namespace orbelin::chats
