// Changes to stored messages: edits, deletions, reactions, votes, and read positions.
#include "devserver/chat/chat_state.h"

#include "devserver/chat/chat_rows.h"
#include "devserver/chat/room_blocks.h"

#include <algorithm>

namespace orbelin::devserver {

// Each change to a stored message follows one path: find the room and message, refuse with a
// ChatRefusal before the record is touched, change it in memory, then save the message and its
// room. edit and remove look the message up by id through messageIndex_, which holds a room id and
// an index into that room's messages; an id from another room is answered as not found.
// setReaction and vote are handed the record and finish in noteReacted. markRead moves a member's
// read position instead.
ChatMessageRecord& ChatState::message(ChatRoomRecord& room, const QString& messageId) {
    const auto found = messageIndex_.find(messageId);
    if (found == messageIndex_.end() || found->first != room.id) {
        throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
    }
    return room.messages[found->second];
}

ChatMessageRecord& ChatState::edit(qint64 userId, qint64 roomId, const QString& messageId,
                                   const QString& text, std::vector<qint64> mentions) {
    ChatRoomRecord& target = roomOf(roomId, userId);
    ChatMessageRecord& m = message(target, messageId);
    if (m.senderId != userId || m.deleted || m.kind != QLatin1String("TEXT")) {
        throw ChatRefusal(403, "EDIT_NOT_ALLOWED");
    }
    refuseIfBlocked(blocks_, target);
    // trimmed() serves only this test; accepted text is stored with its outer spaces.
    if (text.trimmed().isEmpty() || isTooLong(text)) {
        throw ChatRefusal(400, "INVALID_TEXT");
    }
    m.text = text;
    m.mentions = std::move(mentions);
    m.editedAt = now();
    target.lastEditedAt = m.editedAt;
    saveMessage(m);
    rows_->saveRoom(target);
    return m;
}

ChatMessageRecord& ChatState::remove(qint64 userId, qint64 roomId, const QString& messageId) {
    ChatRoomRecord& target = roomOf(roomId, userId);
    ChatMessageRecord& m = message(target, messageId);
    const ChatMemberRecord* me = target.member(userId);
    if (m.senderId != userId && me->role == QLatin1String("MEMBER")) {
        throw ChatRefusal(403, "FORBIDDEN");
    }
    // A second removal changes nothing and keeps the first deletedAt. The first one also drops the
    // message's pins, so no pin points at emptied content.
    if (!m.deleted) {
        m.deleted = true;
        m.text.reset();
        m.media = Json::array();
        m.extra = Json::object();
        m.deletedAt = now();
        target.lastDeletedAt = m.deletedAt;
        std::erase_if(target.pins, [&](const ChatPinRecord& pin) { return pin.messageId == m.id; });
        saveMessage(m);
        rows_->saveRoom(target);
    }
    return m;
}

void ChatState::setReaction(qint64 userId, ChatMessageRecord& message,
                            std::optional<QString> emoji) {
    if (message.deleted) {
        throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
    }
    refuseIfBlocked(blocks_, rooms_.at(message.roomId));
    if (emoji) {
        // size() counts UTF-16 units, so an emoji built from several code points uses up more of
        // the 16.
        if (emoji->isEmpty() || emoji->size() > 16) {
            throw ChatRefusal(400, "INVALID_REACTION");
        }
        message.reactions[userId] = *emoji;
    } else {
        message.reactions.erase(userId);
    }
    noteReacted(message);
}

void ChatState::vote(qint64 userId, ChatMessageRecord& message, std::vector<int> options) {
    if (message.poll.is_null() || message.deleted) {
        throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
    }
    if (message.pollClosed) {
        throw ChatRefusal(409, "POLL_CLOSED");
    }
    refuseIfBlocked(blocks_, rooms_.at(message.roomId));
    const auto count = static_cast<int>(message.poll["options"].size());
    const bool multiple = message.poll.value("multiple", false) == true;
    // unique drops only neighbouring repeats, hence the sort. The count is checked afterwards: in
    // a single-choice poll [1, 1] becomes [1] and passes, while [0, 1] is refused. An empty list
    // passes and withdraws the vote.
    std::sort(options.begin(), options.end());
    options.erase(std::unique(options.begin(), options.end()), options.end());
    if ((!multiple && options.size() > 1) ||
        std::any_of(options.begin(), options.end(),
                    [count](int o) { return o < 0 || o >= count; })) {
        throw ChatRefusal(400, "INVALID_VOTE");
    }
    if (options.empty()) {
        message.votes.erase(userId);
    } else {
        message.votes[userId] = options;
    }
    noteReacted(message);
}

// Reactions and votes share this stamp, and the room gets the same time as the message.
void ChatState::noteReacted(ChatMessageRecord& message) {
    message.reactedAt = now();
    saveMessage(message);
    if (ChatRoomRecord* r = room(message.roomId)) {
        r->lastReactionAt = message.reactedAt;
        rows_->saveRoom(*r);
    }
}

qint64 ChatState::markRead(qint64 userId, qint64 roomId, qint64 seq) {
    ChatRoomRecord& target = roomOf(roomId, userId);
    ChatMemberRecord* me = target.member(userId);
    // The read position neither moves back nor passes the last message: with lastReadSeq 5 and
    // lastSeq 9, seq 3 gives 5 and seq 20 gives 9. clamp requires that lastReadSeq is not above
    // lastSeq.
    me->lastReadSeq = std::clamp(seq, me->lastReadSeq, target.lastSeq);
    me->markedUnread = false;
    saveMember(target, userId);
    return me->lastReadSeq;
}

}  // namespace orbelin::devserver
