#pragma once

#include "core/base/cancel_token.h"
#include "features/chats/engine/chat_engine_core.h"
#include "features/chats/net/chat_api_records.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::chats {

class ChatOutbox;

// What the room operations borrow of the engine's synchronisation.
struct EngineRoomCalls {
    // Runs the room-producing request, then stores the room and catches it up (serialized).
    std::function<QCoro::Task<ChatRoom>(std::function<QCoro::Task<ChatRoom>()>)> updateRoom;
    // Inside a chain job: store the room and catch its main timeline up to its lastSeq.
    std::function<QCoro::Task<void>(ChatStorePtr, ChatRoom)> storeRoomAndCatchUp;
    // The thread read marker (failures only logged).
    std::function<void(qint64 roomId, QString rootId, qint64 seq)> sendThreadRead;
};

// The actions on single messages: pins, hides with their undo window and retries,
// reactions and poll votes (optimistic, put back when refused unless the message changed
// meanwhile), who read and who reacted, and forwards.
class MessageActions {
public:
    MessageActions(ChatEngineCore& core, ChatOutbox& outbox, EngineRoomCalls calls);
    ~MessageActions();

    QCoro::Task<ChatRoom> setPinned(qint64 roomId, QString messageId, core::CancelTokenPtr cancel,
                                    bool pin);
    QCoro::Task<void> hideMessage(qint64 roomId, QString messageId);
    QCoro::Task<void> unhideMessage(qint64 roomId, QString messageId);
    QCoro::Task<void> sendHide(qint64 roomId, QString messageId);
    QCoro::Task<void> sendUnhide(qint64 roomId, QString messageId);
    void resendPendingHides(ChatStorePtr store);
    QCoro::Task<void> react(qint64 roomId, QString messageId, QString emoji);
    QCoro::Task<std::vector<ReactionEntry>> reactionsOf(qint64 roomId, QString messageId,
                                                        core::CancelTokenPtr cancel = {});
    QCoro::Task<void> vote(qint64 roomId, QString messageId, std::vector<int> choices,
                           core::CancelTokenPtr cancel = {});
    QCoro::Task<void> closePoll(qint64 roomId, QString messageId, core::CancelTokenPtr cancel = {});
    QCoro::Task<std::vector<PollVote>> pollVoters(qint64 roomId, QString messageId,
                                                  core::CancelTokenPtr cancel = {});
    QCoro::Task<std::vector<ReadReceipt>> fetchReadReceipts(qint64 roomId, QString messageId,
                                                            core::CancelTokenPtr cancel = {});
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages,
                                      std::vector<qint64> roomIds);

    bool hasHideTimer(const QString& messageId) const { return hideTimers_.contains(messageId); }
    void dispose();

private:
    // Whether the stored message (none when it is gone) still holds what an optimistic
    // change wrote; a write of that message's column.
    using Unchanged = std::function<bool(const std::optional<ChatMessage>&)>;
    using Write = std::function<QCoro::Task<ChatChangeSet>(ChatStorePtr)>;
    // Serialized: runs `write` when `unchanged` holds for the stored message (always when it
    // is empty); true when it wrote.
    QCoro::Task<bool> writeIfUnchanged(qint64 roomId, QString messageId, Unchanged unchanged,
                                       Write write);
    // A refused optimistic change: `putBack` is written while the message still holds the
    // optimistic value (a frame or sync that changed it meanwhile wins) and the room is
    // refreshed; then the failure goes on to the caller.
    QCoro::Task<void> rollBack(qint64 roomId, QString messageId, Unchanged unchanged, Write putBack,
                               std::exception_ptr failure);
    QCoro::Task<std::optional<ChatMessage>> readMessage(qint64 roomId, QString messageId);
    QCoro::Task<void> refreshRoom(qint64 roomId);
    void startHide(qint64 roomId, QString messageId);

    ChatEngineCore& core_;
    ChatOutbox& outbox_;
    EngineRoomCalls calls_;
    std::map<QString, std::unique_ptr<core::Timer>> hideTimers_;
};

}  // namespace orbelin::chats
