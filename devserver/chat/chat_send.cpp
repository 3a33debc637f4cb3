// "send": a new message from a user, checked, stored with its seq, and counted in its
// thread.
#include "devserver/chat/chat_state.h"

#include "devserver/chat/chat_rows.h"
#include "devserver/chat/room_blocks.h"
#include "devserver/state/server_clock.h"
#include "devserver/state/users.h"

#include <algorithm>

namespace orbelin::devserver {

namespace {

// Takes a client's frame from raw JSON to a stored message. send checks the room and the sender,
// answers a repeated client id with the message already stored, and lets the read and attach
// helpers fill a record that append then numbers, indexes and saves. noteSent runs last, because
// it needs the seq that append assigned, and updates the sender's read position or the thread's
// root. seedMessage enters at append and skips the checks and noteSent.
constexpr size_t kMaxClientId = 64;

// A missing key and an explicit null mean the same, no value, while any other non-string type
// refuses the frame.
std::optional<QString> optText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw ChatRefusal(400, "BAD_FRAME");
    }
    return toQString(*it);
}

std::vector<qint64> intsOf(const Json& object, const char* key) {
    std::vector<qint64> out;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return out;
    }
    if (!it->is_array()) {
        throw ChatRefusal(400, "BAD_FRAME");
    }
    for (const Json& value : *it) {
        // A number written as 7.0 parses as floating point and is refused, even though its value
        // is whole. Order and repeats are kept.
        if (!value.is_number_integer()) {
            throw ChatRefusal(400, "BAD_FRAME");
        }
        out.push_back(value.get<qint64>());
    }
    return out;
}

}  // namespace

// Messages are referred to by their index in room.messages: in main, in threads, in messageIndex_
// and as the stored position. The vector may therefore only grow at its end; removing or
// reordering elements would leave those indexes pointing at the wrong messages.
ChatMessageRecord& ChatState::append(ChatRoomRecord& room, ChatMessageRecord message) {
    const int index = static_cast<int>(room.messages.size());
    if (message.threadRootId) {
        std::vector<int>& thread = room.threads[*message.threadRootId];
        // Each thread numbers its replies from 1, apart from the main timeline. With lastSeq 41
        // and a thread whose last reply has seq 3, a reply gets 4 and lastSeq stays 41, while a
        // main message gets 42.
        message.seq = thread.empty() ? 1 : room.messages[thread.back()].seq + 1;
        thread.push_back(index);
    } else {
        message.seq = ++room.lastSeq;
        room.main.push_back(index);
    }
    // disappearAfter is in seconds and the clock in milliseconds, so 60 adds 60000. An expiresAt
    // already present is kept.
    if (room.disappearAfter > 0 && !message.extra.contains("expiresAt")) {
        message.extra["expiresAt"] =
            toStd(ServerClock::isoOf(clock_.nowMs() + room.disappearAfter * 1000));
    }
    // The id is read here because message is moved from on the next line; after that only the
    // stored copy may be used.
    messageIndex_.insert(message.id, {room.id, index});
    room.messages.push_back(std::move(message));
    if (!room.messages.back().threadRootId) {
        rows_->saveLastSeq(room);
    }
    rows_->saveMessage(room.messages.back(), index);
    return room.messages.back();
}

// Any id passed in is replaced, but a given createdAt is kept, so history can be dated in the
// past. An unknown room makes at() throw.
ChatMessageRecord& ChatState::seedMessage(qint64 roomId, ChatMessageRecord message) {
    ChatRoomRecord& target = rooms_.at(roomId);
    message.roomId = roomId;
    message.id = QStringLiteral("m%1").arg(nextMessageId_++);
    if (message.createdAt.isEmpty()) {
        message.createdAt = now();
    }
    return append(target, std::move(message));
}

bool ChatState::isTooLong(const QString& text) {
    // Without building the UCS-4 copy: a surrogate pair is one code point.
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a low surrogate that follows a high one is skipped, so a letter plus one surrogate
        // pair is 3 units but counts as 2, and a lone surrogate counts as 1. A text of exactly
        // kMaxText passes.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())) {
            ++codePoints;
        }
    }
    return codePoints > kMaxText;
}

ChatState::Sent ChatState::send(qint64 userId, const Json& frame) {
    const auto roomIt = frame.find("roomId");
    const auto clientIt = frame.find("clientId");
    // The client id is measured in UTF-8 bytes, not characters: 33 two-byte letters make 66 bytes
    // and are refused.
    if (roomIt == frame.end() || !roomIt->is_number_integer() || clientIt == frame.end() ||
        !clientIt->is_string() || clientIt->get_ref<const std::string&>().empty() ||
        clientIt->get_ref<const std::string&>().size() > kMaxClientId) {
        throw ChatRefusal(400, "BAD_FRAME");
    }
    const qint64 roomId = roomIt->get<qint64>();
    const QString clientId = toQString(*clientIt);
    ChatRoomRecord* target = room(roomId);
    // A user with no member record gets the same answer as for a room that doesn't exist. One who
    // has a record but is no longer active gets the 403 below.
    if (!target || !target->member(userId)) {
        throw ChatRefusal(404, "CHAT_NOT_FOUND");
    }
    if (!target->isActiveMember(userId)) {
        throw ChatRefusal(403, "NOT_A_MEMBER");
    }
    // A repeat returns the first message with false and stores nothing. It comes before the block
    // and posting checks, so a client that retries after a lost answer still gets its message if
    // the rules have changed since.
    if (const auto seen = clientIds_.find({roomId, clientId}); seen != clientIds_.end()) {
        const auto [r, index] = messageIndex_.value(seen->second);
        return {&rooms_.at(r).messages[index], false};
    }
    refuseIfBlocked(blocks_, *target);
    if (target->kind == QLatin1String("CHANNEL") && target->whoCanPost == QLatin1String("ADMINS") &&
        target->member(userId)->role == QLatin1String("MEMBER")) {
        throw ChatRefusal(403, "POST_ADMINS_ONLY");
    }
    ChatMessageRecord message;
    // The number is used up even if a later check refuses the message, so ids can have gaps but
    // don't repeat: after a refused m12 the next is m13.
    message.id = QStringLiteral("m%1").arg(nextMessageId_++);
    message.roomId = roomId;
    message.senderId = userId;
    message.clientId = clientId;
    message.createdAt = now();
    readTextAndLinks(frame, *target, message);
    attachMedia(frame, userId, message);
    readStructuredBody(frame, message);
    // This must run before append, which may add expiresAt to extra and would make an empty
    // message look as if it had content.
    if (!message.text && message.media.empty() && message.poll.is_null() && message.extra.empty() &&
        !frame.contains("forward")) {
        throw ChatRefusal(400, "INVALID_TEXT");
    }
    if (const auto forward = frame.find("forward"); forward != frame.end()) {
        copyForwarded(userId, *forward, message);
    }
    ChatMessageRecord& stored = append(*target, std::move(message));
    // Recorded only once the message is stored, so a refused send can be tried again with the same
    // client id.
    clientIds_[{roomId, clientId}] = stored.id;
    noteSent(*target, stored);
    return {&stored, true};
}

// Both links must name a message of this room. A reply target may itself sit in a thread, but a
// thread root may not, which keeps threads one level deep.
void ChatState::readTextAndLinks(const Json& frame, const ChatRoomRecord& target,
                                 ChatMessageRecord& message) const {
    message.text = optText(frame, "text");
    if (message.text && isTooLong(*message.text)) {
        throw ChatRefusal(400, "INVALID_TEXT");
    }
    message.mentions = intsOf(frame, "mentions");
    message.mentionAll = frame.value("mentionAll", false) == true;
    message.replyToId = optText(frame, "replyToId");
    if (message.replyToId) {
        const auto found = messageIndex_.find(*message.replyToId);
        if (found == messageIndex_.end() || found->first != target.id) {
            throw ChatRefusal(400, "INVALID_REPLY");
        }
    }
    message.threadRootId = optText(frame, "threadRootId");
    if (message.threadRootId) {
        const auto found = messageIndex_.find(*message.threadRootId);
        // Replies go to a root of this room, never to another reply.
        if (found == messageIndex_.end() || found->first != target.id ||
            target.messages[found->second].threadRootId) {
            throw ChatRefusal(400, "INVALID_THREAD");
        }
    }
}

void ChatState::attachMedia(const Json& frame, qint64 userId, ChatMessageRecord& message) {
    const auto media = frame.find("media");
    if (media == frame.end() || media->is_null()) {
        return;
    }
    if (!media->is_array()) {
        throw ChatRefusal(400, "BAD_FRAME");
    }
    // Returns a non-null item or throws, so the callers below use the result without a check.
    const auto ownFinished = [&](const QString& id) {
        const ChatMediaRecord* item = this->media(id);
        if (!item || !item->completed || item->ownerId != userId) {
            throw ChatRefusal(400, "INVALID_MEDIA");
        }
        return item;
    };
    for (const Json& ref : *media) {
        if (!ref.is_object() || !ref.contains("id") || !ref["id"].is_string()) {
            throw ChatRefusal(400, "BAD_FRAME");
        }
        const ChatMediaRecord* item = ownFinished(toQString(ref["id"]));
        // A thumbnail is another finished upload of the sender, linked from its media.
        if (const auto thumb = ref.find("thumbId"); thumb != ref.end() && thumb->is_string()) {
            ownFinished(toQString(*thumb));
            // The item found above is const, so the record is fetched again from media_ to be
            // changed.
            ChatMediaRecord& linked = media_.at(item->id);
            linked.meta["thumbId"] = *thumb;
            saveMedia(linked);
        }
        message.media.push_back(mediaItemJson(item->id, baseUrl_));
    }
}

void ChatState::readStructuredBody(const Json& frame, ChatMessageRecord& message) const {
    // A poll that is not an object is ignored, but an object without a text question or with fewer
    // than two options is refused.
    if (const auto poll = frame.find("poll"); poll != frame.end() && poll->is_object()) {
        const auto options = poll->find("options");
        if (!poll->contains("question") || !(*poll)["question"].is_string() ||
            options == poll->end() || !options->is_array() || options->size() < 2) {
            throw ChatRefusal(400, "INVALID_POLL");
        }
        message.kind = QStringLiteral("POLL");
        message.poll = *poll;
    }
    for (const char* key : {"sticker", "contact", "location", "preview"}) {
        if (const auto it = frame.find(key); it != frame.end() && it->is_object()) {
            message.extra[key] = *it;
        }
    }
    // The first match sets the kind and overrides POLL: a frame with a sticker and a location
    // keeps both in extra but becomes STICKER. A preview alone leaves the kind as it was.
    if (message.extra.contains("sticker")) {
        message.kind = QStringLiteral("STICKER");
    } else if (message.extra.contains("contact")) {
        message.kind = QStringLiteral("CONTACT");
        completeContact(message.extra["contact"]);
    } else if (message.extra.contains("location")) {
        message.kind = QStringLiteral("LOCATION");
    }
}

void ChatState::completeContact(Json& contact) const {
    // The card carries the name the server knows for the person.
    const auto id = contact.find("userId");
    if (id == contact.end() || !id->is_number_integer()) {
        return;
    }
    // For an unknown or deleted user the card stays as the sender wrote it.
    if (const auto user = users_.find(id->get<qint64>()); user && !user->deleted) {
        contact["name"] = textOrNull(user->displayName);
    }
}

void ChatState::noteSent(ChatRoomRecord& target, const ChatMessageRecord& stored) {
    const qint64 userId = stored.senderId;
    if (!stored.threadRootId) {
        // Sending reads the room up to one's own message.
        if (ChatMemberRecord* me = target.member(userId)) {
            me->lastReadSeq = std::max(me->lastReadSeq, stored.seq);
            saveMember(target, userId);
        }
        return;
    }
    // The root is known to exist, since readTextAndLinks checked it before the reply was stored.
    ChatMessageRecord& root = message(target, *stored.threadRootId);
    ++root.replies;
    root.lastReplyAt = stored.createdAt;
    // Keeps the last three different repliers, newest first: from [4, 9, 2], a reply by 9 gives
    // [9, 4, 2], and one by 7 gives [7, 4, 9].
    std::erase(root.participants, userId);
    root.participants.insert(root.participants.begin(), userId);
    if (root.participants.size() > 3) {
        root.participants.resize(3);
    }
    root.threadChangedAt = stored.createdAt;
    root.followers.insert(userId);
    root.followers.insert(root.senderId);
    target.lastThreadAt = stored.createdAt;
    if (ChatMemberRecord* me = target.member(userId)) {
        me->threadReadSeq[root.id] = stored.seq;
        saveMember(target, userId);
    }
    // append has already saved the reply itself; what remains is the root's counters and the
    // room's lastThreadAt.
    saveMessage(root);
    rows_->saveRoom(target);
}

}  // namespace orbelin::devserver
