/*
 * Holds a chat server's rooms, messages and uploads as in-memory records, changes them on request
 * and renders them as JSON for one viewer. A message travels from send or seedMessage into append,
 * which gives it a sequence number and records its position in messageIndex_; message() and the
 * quote lookup later find it through that index. Positions stay right because remove() blanks a
 * message in place rather than taking it out of the vector. Uploads exist first as media records,
 * must be completed before send accepts them, and are handed out as signed links that expire.
 * Refusals leave as ChatRefusal with an HTTP-like status and a code.
 */
#include "devserver/chat/chat_state.h"

#include "devserver/state/server_clock.h"
#include "devserver/state/users.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

#include <algorithm>

namespace orbelin::devserver {

namespace {

constexpr qsizetype kMaxText = 4000;

// Treats a missing key and an explicit null alike, so a client may send either for "not given". A
// value of another type refuses the whole frame instead of being dropped silently.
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

// Missing or null gives an empty list. Order and duplicates are kept as sent, and a single element
// that is not an integer, such as 1.5 or "7", refuses the frame.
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
        if (!value.is_number_integer()) {
            throw ChatRefusal(400, "BAD_FRAME");
        }
        out.push_back(value.get<qint64>());
    }
    return out;
}

// What a quote or a list preview says of a message's attachments: each item's kind and, when
// it has one, its file name.
Json mediaSummariesJson(const Json& media) {
    Json out = Json::array();
    for (const Json& item : media) {
        // The item must carry a kind, as those built by mediaItemJson do; it is read here without
        // a check. The signed link is left out, so a quote or preview gives no download address.
        Json summary{{"kind", item["kind"]}};
        if (const auto name = item.find("name"); name != item.end() && name->is_string()) {
            summary["name"] = *name;
        }
        out.push_back(std::move(summary));
    }
    return out;
}

// An absent value becomes JSON null, so the key is still there for the client. Names and
// timestamps go through here as well as message texts.
Json textJson(const std::optional<QString>& text) {
    return text ? Json(toStd(*text)) : Json(nullptr);
}

}  // namespace

// Finds people who have left too, since their record stays with left set; use isActiveMember where
// that matters. The pointer goes into the members vector and is invalid once a member is added.
ChatMemberRecord* ChatRoomRecord::member(qint64 userId) {
    for (ChatMemberRecord& m : members) {
        if (m.userId == userId) {
            return &m;
        }
    }
    return nullptr;
}

const ChatMemberRecord* ChatRoomRecord::member(qint64 userId) const {
    // Casting const away is fine here because the other overload only reads; it lets both share
    // one search.
    return const_cast<ChatRoomRecord*>(this)->member(userId);
}

bool ChatRoomRecord::isActiveMember(qint64 userId) const {
    const ChatMemberRecord* m = member(userId);
    return m && !m->left;
}

QString ChatState::now() const {
    return clock_.nowIso();
}

qint64 ChatState::openDirect(qint64 userId, qint64 peerId) {
    if (peerId == userId) {
        throw ChatRefusal(400, "INVALID_REQUEST");
    }
    // Nobody opens a chat with a deleted account, not even the one that exists.
    if (const auto peer = users_.find(peerId); !peer || peer->deleted) {
        throw ChatRefusal(404, "USER_NOT_FOUND");
    }
    // Ordering the pair makes the key independent of who opens the chat: users 7 and 3 give (3, 7)
    // from either side, so both reach the same room.
    const auto key = std::minmax(userId, peerId);
    if (const auto it = directs_.find(key); it != directs_.end()) {
        return it->second;
    }
    // The kind stays at the record's default, DIRECT, and both people get the default role, so
    // neither owns the room.
    ChatRoomRecord room;
    room.id = nextRoomId_++;
    room.members.push_back({userId});
    room.members.push_back({peerId});
    directs_[key] = room.id;
    // The id is copied out first because the room is moved into the map on the next line.
    const qint64 id = room.id;
    rooms_.emplace(id, std::move(room));
    return id;
}

qint64 ChatState::createRoom(const QString& kind, const QString& name, qint64 ownerId,
                             const std::vector<qint64>& members) {
    ChatRoomRecord room;
    room.id = nextRoomId_++;
    room.kind = kind;
    room.name = name;
    ChatMemberRecord owner{ownerId};
    owner.role = QStringLiteral("OWNER");
    room.members.push_back(owner);
    for (const qint64 userId : members) {
        // The owner may also be in the list; skipping that entry keeps a second record with the
        // MEMBER role from joining the OWNER one.
        if (userId != ownerId) {
            room.members.push_back({userId});
        }
    }
    const qint64 id = room.id;
    rooms_.emplace(id, std::move(room));
    return id;
}

// Null when there is no such room. rooms_ is a std::map, so the pointer survives other rooms being
// added.
ChatRoomRecord* ChatState::room(qint64 roomId) {
    const auto it = rooms_.find(roomId);
    return it == rooms_.end() ? nullptr : &it->second;
}

// Membership here includes people who left, so they can still reach the room. Actions that need a
// current member must check isActiveMember themselves, as send does.
ChatRoomRecord& ChatState::roomOf(qint64 roomId, qint64 userId) {
    ChatRoomRecord* found = room(roomId);
    // Another person's room is reported exactly like a missing one.
    if (!found || !found->member(userId)) {
        throw ChatRefusal(404, "CHAT_NOT_FOUND");
    }
    return *found;
}

// Rooms the user has left are included. The ids come out ascending, because the map is ordered by
// room id.
std::vector<qint64> ChatState::roomsOf(qint64 userId) const {
    std::vector<qint64> out;
    for (const auto& [id, room] : rooms_) {
        if (room.member(userId)) {
            out.push_back(id);
        }
    }
    return out;
}

// Numbers the message, files its position and stores it. The main timeline and each thread count
// separately: with lastSeq 7, a main message gets 8, while a reply in a thread whose last seq is 2
// gets 3 and leaves lastSeq at 7. The returned reference holds only until the next append to this
// room, which may reallocate the vector.
ChatMessageRecord& ChatState::append(ChatRoomRecord& room, ChatMessageRecord message) {
    // The position the message will have after the push_back below; every index entry written
    // before that relies on nothing else being added in between.
    const int index = static_cast<int>(room.messages.size());
    if (message.threadRootId) {
        std::vector<int>& thread = room.threads[*message.threadRootId];
        // The previous reply's seq must be read before the new index is pushed, since that index
        // points at a message not yet in the vector.
        message.seq = thread.empty() ? 1 : room.messages[thread.back()].seq + 1;
        thread.push_back(index);
    } else {
        message.seq = ++room.lastSeq;
        room.main.push_back(index);
    }
    // disappearAfter is in seconds and the clock in milliseconds, so 60 means now plus 60000. An
    // expiry already on the message is kept.
    if (room.disappearAfter > 0 && !message.extra.contains("expiresAt")) {
        message.extra["expiresAt"] =
            toStd(ServerClock::isoOf(clock_.nowMs() + room.disappearAfter * 1000));
    }
    // Has to come before the move below, which empties message.id.
    messageIndex_.insert(message.id, {room.id, index});
    room.messages.push_back(std::move(message));
    return room.messages.back();
}

// The room must exist: at() throws std::out_of_range, not a ChatRefusal. Id, room and seq are set
// here whatever the caller filled in. Unlike send, it leaves the root's reply summary and the
// members' read positions alone.
ChatMessageRecord& ChatState::seedMessage(qint64 roomId, ChatMessageRecord message) {
    ChatRoomRecord& target = rooms_.at(roomId);
    message.roomId = roomId;
    message.id = QStringLiteral("m%1").arg(nextMessageId_++);
    if (message.createdAt.isEmpty()) {
        message.createdAt = now();
    }
    return append(target, std::move(message));
}

// Works in a fixed order: frame shape, membership, repeat check, posting right, content, then
// storing. The checks throw, and nothing is appended until all have passed, so a refused send
// leaves no message behind. It does use up a message id once the content checks begin, so ids can
// have gaps.
ChatState::Sent ChatState::send(qint64 userId, const Json& frame) {
    const auto roomIt = frame.find("roomId");
    const auto clientIt = frame.find("clientId");
    // The client id must be 1 to 64 bytes of UTF-8, counted on the raw string before conversion.
    // Both keys are required, because together they identify a repeated send.
    if (roomIt == frame.end() || !roomIt->is_number_integer() || clientIt == frame.end() ||
        !clientIt->is_string() || clientIt->get_ref<const std::string&>().empty() ||
        clientIt->get_ref<const std::string&>().size() > 64) {
        throw ChatRefusal(400, "BAD_FRAME");
    }
    const qint64 roomId = roomIt->get<qint64>();
    const QString clientId = toQString(*clientIt);
    ChatRoomRecord* target = room(roomId);
    if (!target || !target->member(userId)) {
        throw ChatRefusal(404, "CHAT_NOT_FOUND");
    }
    // Someone who was never a member gets 404 above; someone who left already knows the room, so
    // they get an honest 403.
    if (!target->isActiveMember(userId)) {
        throw ChatRefusal(403, "NOT_A_MEMBER");
    }
    // A repeat returns the stored message with fresh false, before the rest of the frame is read.
    // So a retry succeeds even if posting has since been restricted, and it makes no second
    // message.
    if (const auto seen = clientIds_.find({roomId, clientId}); seen != clientIds_.end()) {
        const auto [r, index] = messageIndex_.value(seen->second);
        return {&rooms_.at(r).messages[index], false};
    }
    // The restriction applies to channels only, and only the plain MEMBER role is held back; other
    // roles may post.
    if (target->kind == QLatin1String("CHANNEL") && target->whoCanPost == QLatin1String("ADMINS")) {
        const ChatMemberRecord* me = target->member(userId);
        if (me->role == QLatin1String("MEMBER")) {
            throw ChatRefusal(403, "POST_ADMINS_ONLY");
        }
    }
    ChatMessageRecord message;
    // Taken before the content is checked, which is why a refusal further down skips a number.
    message.id = QStringLiteral("m%1").arg(nextMessageId_++);
    message.roomId = roomId;
    message.senderId = userId;
    message.clientId = clientId;
    message.createdAt = now();
    message.text = optText(frame, "text");
    if (message.text && message.text->size() > kMaxText) {
        throw ChatRefusal(400, "INVALID_TEXT");
    }
    message.mentions = intsOf(frame, "mentions");
    message.mentionAll = frame.value("mentionAll", false) == true;
    message.replyToId = optText(frame, "replyToId");
    // The quoted message must be in this room; otherwise messageJson, which looks it up by id
    // alone, would show text from another room.
    if (message.replyToId) {
        const auto found = messageIndex_.find(*message.replyToId);
        if (found == messageIndex_.end() || found->first != roomId) {
            throw ChatRefusal(400, "INVALID_REPLY");
        }
    }
    message.threadRootId = optText(frame, "threadRootId");
    if (message.threadRootId) {
        const auto found = messageIndex_.find(*message.threadRootId);
        // A root must be in this room and must not itself be a thread reply, so threads are one
        // level deep.
        if (found == messageIndex_.end() || found->first != roomId ||
            target->messages[found->second].threadRootId) {
            throw ChatRefusal(400, "INVALID_THREAD");
        }
    }
    if (const auto media = frame.find("media"); media != frame.end() && !media->is_null()) {
        if (!media->is_array()) {
            throw ChatRefusal(400, "BAD_FRAME");
        }
        for (const Json& ref : *media) {
            if (!ref.is_object() || !ref.contains("id") || !ref["id"].is_string()) {
                throw ChatRefusal(400, "BAD_FRAME");
            }
            const ChatMediaRecord* item = this->media(toQString(ref["id"]));
            // An unknown id, an unfinished upload and another person's upload all get the same
            // answer, so the reply does not reveal which ids exist.
            if (!item || !item->completed || item->ownerId != userId) {
                throw ChatRefusal(400, "INVALID_MEDIA");
            }
            // A thumbnail is another finished upload of the sender, linked from its media.
            if (const auto thumb = ref.find("thumbId"); thumb != ref.end() && thumb->is_string()) {
                const ChatMediaRecord* preview = this->media(toQString(*thumb));
                if (!preview || !preview->completed || preview->ownerId != userId) {
                    throw ChatRefusal(400, "INVALID_MEDIA");
                }
                // Written to the media record before mediaItemJson runs below, since that is where
                // it reads thumbId to build thumbUrl. The link to the thumbnail stays on the
                // upload afterwards.
                media_.at(item->id).meta["thumbId"] = *thumb;
            }
            message.media.push_back(mediaItemJson(item->id, baseUrl_));
        }
    }
    if (const auto poll = frame.find("poll"); poll != frame.end() && poll->is_object()) {
        const auto options = poll->find("options");
        // A poll needs a text question and at least two options. vote and resultsJson read the
        // options array without checking it again, so they depend on this.
        if (!poll->contains("question") || !(*poll)["question"].is_string() ||
            options == poll->end() || !options->is_array() || options->size() < 2) {
            throw ChatRefusal(400, "INVALID_POLL");
        }
        message.kind = QStringLiteral("POLL");
        message.poll = *poll;
    }
    // Cards are copied as the client sent them, and a value that is not an object is ignored
    // rather than refused.
    for (const char* key : {"sticker", "contact", "location", "preview"}) {
        if (const auto it = frame.find(key); it != frame.end() && it->is_object()) {
            message.extra[key] = *it;
        }
    }
    // The first match decides the kind: sticker, then contact, then location. A preview alone
    // leaves the kind as it was, so a text with a link preview is still TEXT.
    if (message.extra.contains("sticker")) {
        message.kind = QStringLiteral("STICKER");
    } else if (message.extra.contains("contact")) {
        message.kind = QStringLiteral("CONTACT");
        completeContact(message.extra["contact"]);
    } else if (message.extra.contains("location")) {
        message.kind = QStringLiteral("LOCATION");
    }
    // A forward counts as content here because its source is only copied in by the next step.
    if (!message.text && message.media.empty() && message.poll.is_null() && message.extra.empty() &&
        !frame.contains("forward")) {
        throw ChatRefusal(400, "INVALID_TEXT");
    }
    // Runs before append so that a refusal of the source still stores nothing.
    if (const auto forward = frame.find("forward"); forward != frame.end()) {
        copyForwarded(userId, *forward, message);
    }
    ChatMessageRecord& stored = append(*target, std::move(message));
    // Recorded only after the message is stored, so a client id from a refused send can be used
    // again.
    clientIds_[{roomId, clientId}] = stored.id;
    if (stored.threadRootId) {
        // Both references point into the same messages vector; they stay valid together because
        // nothing is appended from here on.
        ChatMessageRecord& root = this->message(*target, *stored.threadRootId);
        ++root.replies;
        root.lastReplyAt = stored.createdAt;
        // Keeps the latest three distinct repliers, newest first. With [5, 8, 2], a reply by 8
        // gives [8, 5, 2], and one by 9 gives [9, 5, 8].
        std::erase(root.participants, userId);
        root.participants.insert(root.participants.begin(), userId);
        if (root.participants.size() > 3) {
            root.participants.resize(3);
        }
        root.threadChangedAt = stored.createdAt;
        // Replying makes the sender follow the thread, and the root's author follows from the
        // first reply on.
        root.followers.insert(userId);
        root.followers.insert(root.senderId);
        target->lastThreadAt = stored.createdAt;
        if (ChatMemberRecord* me = target->member(userId)) {
            // The sender has seen their own reply, so it must not count as unread. The thread
            // position is kept apart from lastReadSeq because the two sequences are unrelated.
            me->threadReadSeq[root.id] = stored.seq;
        }
    } else if (ChatMemberRecord* me = target->member(userId)) {
        // Sending to the main timeline marks everything up to the new message as read for the
        // sender; max keeps the position from ever moving back.
        me->lastReadSeq = std::max(me->lastReadSeq, stored.seq);
    }
    return {&stored, true};
}

ChatMessageRecord& ChatState::message(ChatRoomRecord& room, const QString& messageId) {
    const auto found = messageIndex_.find(messageId);
    // A message of another room is answered like a missing one, so an id cannot be probed through
    // a room the caller happens to be in.
    if (found == messageIndex_.end() || found->first != room.id) {
        throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
    }
    return room.messages[found->second];
}

ChatMessageRecord& ChatState::edit(qint64 userId, qint64 roomId, const QString& messageId,
                                   const QString& text, std::vector<qint64> mentions) {
    ChatRoomRecord& target = roomOf(roomId, userId);
    ChatMessageRecord& m = message(target, messageId);
    // Only the author may edit, and only while the message exists and is plain TEXT; an admin role
    // gives no right here, unlike in remove.
    if (m.senderId != userId || m.deleted || m.kind != QLatin1String("TEXT")) {
        throw ChatRefusal(403, "EDIT_NOT_ALLOWED");
    }
    // Trimming is only for the test: text made of blanks is refused, but accepted text is stored
    // with its outer spaces.
    if (text.trimmed().isEmpty() || text.size() > kMaxText) {
        throw ChatRefusal(400, "INVALID_TEXT");
    }
    m.text = text;
    // The mentions are replaced as a whole, so the caller passes the full list for the new text,
    // not just additions.
    m.mentions = std::move(mentions);
    m.editedAt = now();
    target.lastEditedAt = m.editedAt;
    return m;
}

ChatMessageRecord& ChatState::remove(qint64 userId, qint64 roomId, const QString& messageId) {
    ChatRoomRecord& target = roomOf(roomId, userId);
    ChatMessageRecord& m = message(target, messageId);
    const ChatMemberRecord* me = target.member(userId);
    // Authors may delete their own messages, and any role other than MEMBER may delete those of
    // others. roomOf has already ensured that the member record exists.
    if (m.senderId != userId && me->role == QLatin1String("MEMBER")) {
        throw ChatRefusal(403, "FORBIDDEN");
    }
    // A second delete changes nothing and keeps the first deletedAt. The emptied record stays in
    // place, so its seq and all stored positions remain valid.
    if (!m.deleted) {
        m.deleted = true;
        m.text.reset();
        m.media = Json::array();
        m.extra = Json::object();
        m.deletedAt = now();
        target.lastDeletedAt = m.deletedAt;
        // A pin must not point at deleted content, so all pins of this message go with it.
        std::erase_if(target.pins, [&](const ChatPinRecord& pin) { return pin.messageId == m.id; });
    }
    return m;
}

void ChatState::setReaction(qint64 userId, ChatMessageRecord& message,
                            std::optional<QString> emoji) {
    if (message.deleted) {
        throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
    }
    // Each user has one reaction per message: a new emoji replaces the old one, and no value
    // removes it. Removing one that is not there is not an error.
    if (emoji) {
        if (emoji->isEmpty() || emoji->size() > 16) {
            throw ChatRefusal(400, "INVALID_REACTION");
        }
        message.reactions[userId] = *emoji;
    } else {
        message.reactions.erase(userId);
    }
    message.reactedAt = now();
    // The room carries the latest time too, so roomJson can show that something changed without a
    // look at each message.
    if (ChatRoomRecord* r = room(message.roomId)) {
        r->lastReactionAt = message.reactedAt;
    }
}

void ChatState::vote(qint64 userId, ChatMessageRecord& message, std::vector<int> options) {
    if (message.poll.is_null() || message.deleted) {
        throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
    }
    if (message.pollClosed) {
        throw ChatRefusal(409, "POLL_CLOSED");
    }
    const auto count = static_cast<int>(message.poll["options"].size());
    const bool multiple = message.poll.value("multiple", false) == true;
    // Sorted and deduplicated before the count check, so [2, 2] passes as one choice in a
    // single-answer poll, and [2, 0, 2] is stored as [0, 2].
    std::sort(options.begin(), options.end());
    options.erase(std::unique(options.begin(), options.end()), options.end());
    // The range check is what lets resultsJson index its counters directly with the stored
    // options.
    if ((!multiple && options.size() > 1) ||
        std::any_of(options.begin(), options.end(),
                    [count](int o) { return o < 0 || o >= count; })) {
        throw ChatRefusal(400, "INVALID_VOTE");
    }
    // An empty choice withdraws the vote, so every stored entry is a person who chose something
    // and votes.size() is the number of voters.
    if (options.empty()) {
        message.votes.erase(userId);
    } else {
        message.votes[userId] = options;
    }
    message.reactedAt = now();
    if (ChatRoomRecord* r = room(message.roomId)) {
        r->lastReactionAt = message.reactedAt;
    }
}

qint64 ChatState::markRead(qint64 userId, qint64 roomId, qint64 seq) {
    ChatRoomRecord& target = roomOf(roomId, userId);
    ChatMemberRecord* me = target.member(userId);
    // The position only moves forward and never past the newest message: with 5 read and lastSeq
    // 9, a seq of 3 gives 5, 7 gives 7 and 12 gives 9. clamp requires lastReadSeq to be no greater
    // than lastSeq.
    me->lastReadSeq = std::clamp(seq, me->lastReadSeq, target.lastSeq);
    me->markedUnread = false;
    return me->lastReadSeq;
}

void ChatState::completeContact(Json& contact) const {
    // The card carries the name the server knows for the person.
    const auto id = contact.find("userId");
    if (id == contact.end() || !id->is_number_integer()) {
        return;
    }
    // Replaces any name the client sent. For an unknown or deleted account the card stays as it
    // came.
    if (const auto user = users_.find(id->get<qint64>()); user && !user->deleted) {
        contact["name"] = textJson(user->displayName);
    }
}

// An unknown id still gives an object, with a null name and deleted false, so callers need no
// special case.
Json ChatState::userJson(qint64 userId) const {
    const auto user = users_.find(userId);
    Json out{{"id", userId}};
    out["displayName"] = user ? textJson(user->displayName) : Json(nullptr);
    out["deleted"] = user && user->deleted;
    if (user && user->bot) {
        out["bot"] = true;
    }
    out["online"] = isOnline(userId);
    out["lastSeenAt"] =
        lastSeen_.contains(userId) ? Json(toStd(lastSeen_.value(userId))) : Json(nullptr);
    return out;
}

Json ChatState::lastMessageJson(const ChatRoomRecord& room) const {
    if (room.main.empty()) {
        return nullptr;
    }
    // Taken from the main timeline only, so a thread reply does not change the preview. A deleted
    // message can be the last one; it then shows with null text and deleted set.
    const ChatMessageRecord& m = room.messages[room.main.back()];
    return Json{{"seq", m.seq},
                {"senderId", m.senderId},
                {"kind", toStd(m.kind)},
                {"text", textJson(m.text)},
                {"media", mediaSummariesJson(m.media)},
                {"deleted", m.deleted},
                {"createdAt", toStd(m.createdAt)}};
}

Json ChatState::prefsJson(const ChatMemberRecord& member) const {
    return Json{{"pinnedAt", textJson(member.pinnedAt)},
                {"archivedAt", textJson(member.archivedAt)},
                {"markedUnread", member.markedUnread},
                {"mutedUntil", textJson(member.mutedUntil)}};
}

// Builds the room as one person sees it: unread count, role, prefs and block state depend on the
// viewer. A viewer without a member record gets unread 0, a null role and none of the prefs keys.
Json ChatState::roomJson(const ChatRoomRecord& room, qint64 viewer) const {
    const ChatMemberRecord* me = room.member(viewer);
    Json out{{"id", room.id}, {"kind", toStd(room.kind)}};
    out["name"] = textJson(room.name);
    out["description"] = toStd(room.description);
    Json members = Json::array();
    qint64 peerRead = 0;
    for (const ChatMemberRecord& m : room.members) {
        const auto user = users_.find(m.userId);
        members.push_back(Json{{"id", m.userId},
                               {"displayName", user ? textJson(user->displayName) : Json(nullptr)},
                               {"role", toStd(m.role)},
                               {"left", m.left},
                               {"deleted", user && user->deleted}});
        if (m.userId != viewer) {
            // In a direct room the read mark is the other person's. Elsewhere it is the furthest
            // position among the others, so with 4 and 9 read it is 9, meaning at least one person
            // got that far.
            if (room.kind == QLatin1String("DIRECT")) {
                out["peer"] = userJson(m.userId);
                const auto blocked = blocks_.blockedFor(viewer, m.userId);
                out["blocked"] = blocked ? Json(*blocked) : Json(nullptr);
                peerRead = m.lastReadSeq;
            } else {
                peerRead = std::max(peerRead, m.lastReadSeq);
            }
        }
    }
    out["members"] = members;
    out["memberCount"] = static_cast<qint64>(room.members.size());
    // A person who left has no role here, though the record still holds the old one.
    out["myRole"] = me && !me->left ? Json(toStd(me->role)) : Json(nullptr);
    out["lastSeq"] = room.lastSeq;
    // Counted by sequence numbers, so lastSeq 12 with 9 read gives 3. Thread replies do not add to
    // it, as they never raise lastSeq.
    out["unread"] = me ? std::max<qint64>(0, room.lastSeq - me->lastReadSeq) : 0;
    out["peerLastReadSeq"] = peerRead;
    out["lastMessage"] = lastMessageJson(room);
    Json pins = Json::array();
    for (const ChatPinRecord& pin : room.pins) {
        pins.push_back(Json{{"messageId", toStd(pin.messageId)},
                            {"seq", pin.seq},
                            {"pinnedBy", pin.pinnedBy},
                            {"pinnedAt", toStd(pin.pinnedAt)}});
    }
    out["pins"] = pins;
    out["lastDeletedAt"] = textJson(room.lastDeletedAt);
    out["lastEditedAt"] = textJson(room.lastEditedAt);
    out["lastReactionAt"] = textJson(room.lastReactionAt);
    out["lastHiddenAt"] = me ? textJson(me->lastHiddenAt) : Json(nullptr);
    out["lastThreadAt"] = textJson(room.lastThreadAt);
    out["whoCanPost"] = toStd(room.whoCanPost);
    out["whoCanAdd"] = "ALL";
    out["disappearAfter"] = room.disappearAfter;
    if (me) {
        out["mutedUntil"] = textJson(me->mutedUntil);
        out["pinnedAt"] = textJson(me->pinnedAt);
        out["archivedAt"] = textJson(me->archivedAt);
        out["markedUnread"] = me->markedUnread;
    }
    return out;
}

Json ChatState::reactionsJson(const ChatMessageRecord& message, qint64 viewer) const {
    // Grouping in an ordered map gives the emojis a fixed order, whoever reacted first. The pair
    // holds the count and whether the viewer is among them.
    std::map<QString, std::pair<qint64, bool>> totals;
    for (const auto& [user, emoji] : message.reactions) {
        auto& total = totals[emoji];
        ++total.first;
        total.second = total.second || user == viewer;
    }
    Json out = Json::array();
    for (const auto& [emoji, total] : totals) {
        out.push_back(Json{{"emoji", toStd(emoji)}, {"count", total.first}, {"me", total.second}});
    }
    return out;
}

Json ChatState::resultsJson(const ChatMessageRecord& message, qint64 viewer) const {
    if (message.poll.is_null()) {
        return nullptr;
    }
    // One counter per option, so options without votes appear as 0.
    std::vector<qint64> counts(message.poll["options"].size(), 0);
    Json mine = Json::array();
    for (const auto& [user, options] : message.votes) {
        for (const int option : options) {
            ++counts[option];
            if (user == viewer) {
                mine.push_back(option);
            }
        }
    }
    return Json{{"counts", counts},
                {"total", static_cast<qint64>(message.votes.size())},
                {"mine", mine},
                {"closed", message.pollClosed}};
}

// Null when the message has neither replies nor followers, which tells the client there is no
// thread to show.
Json ChatState::threadJson(const ChatMessageRecord& root, qint64 viewer) const {
    if (root.replies == 0 && root.followers.empty()) {
        return nullptr;
    }
    qint64 unread = 0;
    const auto roomIt = rooms_.find(root.roomId);
    if (roomIt != rooms_.end()) {
        const ChatRoomRecord& r = roomIt->second;
        qint64 seen = 0;
        if (const ChatMemberRecord* me = r.member(viewer)) {
            const auto read = me->threadReadSeq.find(root.id);
            seen = read == me->threadReadSeq.end() ? 0 : read->second;
        }
        const auto thread = r.threads.find(root.id);
        if (thread != r.threads.end() && !thread->second.empty()) {
            // The newest reply's seq minus the viewer's position, so 5 with 3 seen gives 2. With
            // no stored position, seen is 0 and the whole thread is unread.
            unread = std::max<qint64>(0, r.messages[thread->second.back()].seq - seen);
        }
    }
    return Json{{"replies", root.replies},
                {"lastReplyAt", textJson(root.lastReplyAt)},
                {"participants", root.participants},
                {"changedAt", textJson(root.threadChangedAt)},
                {"unread", unread},
                {"following", root.followers.contains(viewer)}};
}

Json ChatState::messageJson(const ChatMessageRecord& m, qint64 viewer) const {
    Json out{{"id", toStd(m.id)},
             {"seq", m.seq},
             {"senderId", m.senderId},
             {"clientId", toStd(m.clientId)},
             {"kind", toStd(m.kind)},
             {"text", textJson(m.text)},
             {"media", m.media},
             {"mentions", m.mentions},
             {"mentionAll", m.mentionAll},
             {"deleted", m.deleted},
             {"forwarded", m.forwarded},
             {"createdAt", toStd(m.createdAt)},
             {"editedAt", textJson(m.editedAt)}};
    // The quote is built anew on each call, so it follows later edits and deletions of the quoted
    // message. If the id is not in the index, only the id is sent.
    if (m.replyToId) {
        Json reply{{"id", toStd(*m.replyToId)}};
        if (const auto found = messageIndex_.find(*m.replyToId); found != messageIndex_.end()) {
            const ChatMessageRecord& quoted = rooms_.at(found->first).messages[found->second];
            reply["senderId"] = quoted.senderId;
            reply["text"] = textJson(quoted.text);
            reply["media"] = mediaSummariesJson(quoted.media);
            reply["deleted"] = quoted.deleted;
        }
        out["replyTo"] = reply;
    }
    out["reactions"] = reactionsJson(m, viewer);
    // Cards and expiresAt become top-level keys. They are written after the basic fields and
    // before poll and thread, so a key used twice ends up with the later value.
    for (const auto& [key, value] : m.extra.items()) {
        out[key] = value;
    }
    if (!m.poll.is_null()) {
        out["poll"] = m.poll;
        out["results"] = resultsJson(m, viewer);
    }
    out["threadRootId"] = textJson(m.threadRootId);
    out["thread"] = threadJson(m, viewer);
    if (m.hiddenBy.contains(viewer)) {
        out["hidden"] = true;
    }
    return out;
}

// Only reserves the slot: the record starts with completed false, and send refuses it until that
// changes. The reference stays valid as more uploads are added, because media_ is a std::map.
ChatMediaRecord& ChatState::createMedia(qint64 ownerId, Json meta) {
    ChatMediaRecord record;
    record.id = QStringLiteral("md%1").arg(nextMediaId_++);
    record.ownerId = ownerId;
    record.meta = std::move(meta);
    record.uploadToken = QStringLiteral("up%1x%2").arg(nextMediaId_).arg(clock_.nowMs());
    const QString id = record.id;
    return media_.emplace(id, std::move(record)).first->second;
}

ChatMediaRecord* ChatState::media(const QString& id) {
    const auto it = media_.find(id);
    return it == media_.end() ? nullptr : &it->second;
}

// media_ is keyed by id, so a token is found by walking the records; null when none has it.
ChatMediaRecord* ChatState::mediaByToken(const QString& uploadToken) {
    for (auto& [id, record] : media_) {
        if (record.uploadToken == uploadToken) {
            return &record;
        }
    }
    return nullptr;
}

ChatMediaRecord& ChatState::storeMedia(qint64 ownerId, Json meta, QByteArray bytes) {
    // A size given in meta wins over the length of the bytes. It is filled in before meta is moved
    // into the record.
    if (!meta.contains("size")) {
        meta["size"] = static_cast<qint64>(bytes.size());
    }
    ChatMediaRecord& record = createMedia(ownerId, std::move(meta));
    // The length must be read before the bytes are moved on the next line.
    record.receivedBytes = bytes.size();
    record.bytes = std::move(bytes);
    record.completed = true;
    return record;
}

namespace {

// An HMAC-SHA256 in hex over the id and the expiry text. The separator keeps the two apart:
// without it, "md1" with "23" and "md12" with "3" would both sign "md123".
QString linkSignature(const QByteArray& key, const QString& mediaId, const QString& expires) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash((mediaId + QLatin1Char('|') + expires).toUtf8(), key,
                                         QCryptographicHash::Sha256)
            .toHex());
}

}  // namespace

QByteArray ChatState::randomLinkKey() {
    // 32 bytes are filled as 8 words of 4 bytes; the two numbers must change together, or the fill
    // leaves zero bytes or runs past the end.
    QByteArray key(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    return key;
}

bool ChatState::isValidMediaLink(const QString& mediaId, const QString& expires,
                                 const QString& signature) const {
    bool ok = false;
    const qint64 until = expires.toLongLong(&ok);
    // A link is refused from the very millisecond it expires. The signature is checked over the
    // expiry text as received, so changing the number in the address breaks the match.
    return ok && clock_.nowMs() < until &&
           signature == linkSignature(mediaLinkKey_, mediaId, expires);
}

// Null for an unknown id. Otherwise each call signs a fresh link: at 1000000 ms with a lifetime of
// 3600000, it expires at 4600000. The address carries that number, and expiresAt gives the same
// moment as ISO text.
Json ChatState::mediaItemJson(const QString& mediaId, const QString& baseUrl) const {
    const auto it = media_.find(mediaId);
    if (it == media_.end()) {
        return nullptr;
    }
    const ChatMediaRecord& record = it->second;
    const qint64 until = clock_.nowMs() + mediaLinkLifetimeMs_;
    const QString expires = QString::number(until);
    // The id is percent-encoded only for the address; the signature covers the raw id, which is
    // what isValidMediaLink must be given.
    const QString url = baseUrl + QStringLiteral("/media-files/") +
                        QString::fromLatin1(QUrl::toPercentEncoding(record.id)) +
                        QStringLiteral("?expires=") + expires + QStringLiteral("&sig=") +
                        linkSignature(mediaLinkKey_, record.id, expires);
    Json out{{"id", toStd(record.id)},
             {"kind", record.meta.value("kind", "FILE")},
             {"url", toStd(url)},
             {"size", record.meta.value("size", qint64(0))},
             {"mime", record.meta.value("mime", "application/octet-stream")},
             {"expiresAt", toStd(ServerClock::isoOf(until))}};
    // Optional details are copied only when known, so a missing key means unknown rather than zero
    // or empty.
    for (const char* key : {"width", "height", "durationMs", "name", "waveform", "variant"}) {
        if (record.meta.contains(key)) {
            out[key] = record.meta[key];
        }
    }
    // The thumbnail has its own signature, since that covers the id, but shares the expiry, so
    // both links lapse together.
    if (const auto thumb = record.meta.find("thumbId"); thumb != record.meta.end()) {
        const QString thumbId = toQString(*thumb);
        out["thumbUrl"] = toStd(baseUrl + QStringLiteral("/media-files/") +
                                QString::fromLatin1(QUrl::toPercentEncoding(thumbId)) +
                                QStringLiteral("?expires=") + expires + QStringLiteral("&sig=") +
                                linkSignature(mediaLinkKey_, thumbId, expires));
    }
    return out;
}

void ChatState::setOnline(qint64 userId, bool online) {
    // Counts connections, so a person with two stays online when one closes. The floor at 0 keeps
    // an extra offline call from cancelling out the next connection.
    int& count = online_[userId];
    count = std::max(0, count + (online ? 1 : -1));
    // The last-seen time is set only when no connection is left, not each time one of several
    // closes.
    if (count == 0) {
        lastSeen_[userId] = now();
    }
}

}  // namespace orbelin::devserver
