// The JSON forms of rooms, messages, reactions, poll results and threads, as a viewer sees
// them.
#include "devserver/chat/chat_state.h"

#include "devserver/state/users.h"

#include <algorithm>

namespace orbelin::devserver {

namespace {

// What a quote or a list preview says of a message's attachments: each item's kind and, when
// it has one, its file name.
Json mediaSummariesJson(const Json& media) {
    // Starting from an explicit array makes a message without attachments give [] rather than
    // null. Each item must have a "kind", since operator[] on a const Json cannot add a missing
    // key; a name that is not a string is left out.
    Json out = Json::array();
    for (const Json& item : media) {
        Json summary{{"kind", item["kind"]}};
        if (const auto name = item.find("name"); name != item.end() && name->is_string()) {
            summary["name"] = *name;
        }
        out.push_back(std::move(summary));
    }
    return out;
}

}  // namespace

// An id with no user record still gives an object, with a null name and deleted false. The "bot"
// key is present only when true, while lastSeenAt is null until a time has been noted.
Json ChatState::userJson(qint64 userId) const {
    const auto user = users_.find(userId);
    Json out{{"id", userId}};
    out["displayName"] = user ? textOrNull(user->displayName) : Json(nullptr);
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
    // room.main holds positions in room.messages, not messages, so its last entry is looked up
    // there. Messages that are not listed in main never become the preview.
    const ChatMessageRecord& m = room.messages[room.main.back()];
    return Json{{"seq", m.seq},
                {"senderId", m.senderId},
                {"kind", toStd(m.kind)},
                {"text", textOrNull(m.text)},
                {"media", mediaSummariesJson(m.media)},
                {"deleted", m.deleted},
                {"createdAt", toStd(m.createdAt)}};
}

Json ChatState::prefsJson(const ChatMemberRecord& member) const {
    return Json{{"pinnedAt", textOrNull(member.pinnedAt)},
                {"archivedAt", textOrNull(member.archivedAt)},
                {"markedUnread", member.markedUnread},
                {"mutedUntil", textOrNull(member.mutedUntil)}};
}

Json ChatState::roomJson(const ChatRoomRecord& room, qint64 viewer) const {
    // Null when the viewer has no member record. The room is still described, but with unread 0, a
    // null role and none of the preference keys at the end.
    const ChatMemberRecord* me = room.member(viewer);
    Json out{{"id", room.id}, {"kind", toStd(room.kind)}};
    out["name"] = textOrNull(room.name);
    out["description"] = toStd(room.description);
    Json members = Json::array();
    qint64 peerRead = 0;
    for (const ChatMemberRecord& m : room.members) {
        const auto user = users_.find(m.userId);
        members.push_back(
            Json{{"id", m.userId},
                 {"displayName", user ? textOrNull(user->displayName) : Json(nullptr)},
                 {"role", toStd(m.role)},
                 {"left", m.left},
                 {"deleted", user && user->deleted}});
        // In a DIRECT room the other member supplies peer, blocked and the read position. In other
        // kinds the furthest reader counts: positions 4, 9 and 7 give 9, meaning at least one
        // other member has read that far, not that all have.
        if (m.userId != viewer) {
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
    // Someone who left keeps a member record but gets a null role here, so me alone does not prove
    // current membership.
    out["myRole"] = me && !me->left ? Json(toStd(me->role)) : Json(nullptr);
    out["lastSeq"] = room.lastSeq;
    // The distance in sequence numbers from the viewer's read position: lastSeq 12 with
    // lastReadSeq 9 gives 3. The clamp keeps a read position beyond lastSeq from giving a negative
    // count.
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
    out["lastDeletedAt"] = textOrNull(room.lastDeletedAt);
    out["lastEditedAt"] = textOrNull(room.lastEditedAt);
    out["lastReactionAt"] = textOrNull(room.lastReactionAt);
    out["lastHiddenAt"] = me ? textOrNull(me->lastHiddenAt) : Json(nullptr);
    out["lastThreadAt"] = textOrNull(room.lastThreadAt);
    out["whoCanPost"] = toStd(room.whoCanPost);
    out["whoCanAdd"] = "ALL";
    out["disappearAfter"] = room.disappearAfter;
    // The same four preferences as prefsJson, here placed directly in the room object.
    if (me) {
        out["mutedUntil"] = textOrNull(me->mutedUntil);
        out["pinnedAt"] = textOrNull(me->pinnedAt);
        out["archivedAt"] = textOrNull(me->archivedAt);
        out["markedUnread"] = me->markedUnread;
    }
    return out;
}

Json ChatState::reactionsJson(const ChatMessageRecord& message, qint64 viewer) const {
    // Maps each emoji to its count and whether the viewer is among those who used it. If users 1
    // and 2 both chose the same one and 2 is looking, the result is count 2 and me true. The map
    // also keeps the output in a stable emoji order, whoever reacted first.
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
    // One slot per option, so options without votes are reported as 0. Votes index this vector
    // directly, so each stored option must be at least 0 and below the number of options.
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
    // The total counts vote entries, not chosen options: entries {0, 1} and {1} on a two-option
    // poll give counts [1, 2] and total 2.
    return Json{{"counts", counts},
                {"total", static_cast<qint64>(message.votes.size())},
                {"mine", mine},
                {"closed", message.pollClosed}};
}

Json ChatState::threadJson(const ChatMessageRecord& root, qint64 viewer) const {
    // A message with neither replies nor followers has no thread. One that is merely followed does
    // get an object, with replies 0.
    if (root.replies == 0 && root.followers.empty()) {
        return nullptr;
    }
    qint64 unread = 0;
    const auto roomIt = rooms_.find(root.roomId);
    if (roomIt != rooms_.end()) {
        const ChatRoomRecord& r = roomIt->second;
        // Stays 0 for a viewer who is not a member or has never read this thread.
        qint64 seen = 0;
        if (const ChatMemberRecord* me = r.member(viewer)) {
            const auto read = me->threadReadSeq.find(root.id);
            seen = read == me->threadReadSeq.end() ? 0 : read->second;
        }
        const auto thread = r.threads.find(root.id);
        if (thread != r.threads.end() && !thread->second.empty()) {
            // Compares the newest reply's sequence number with the viewer's thread position: 40
            // against 35 gives 5. It is a difference of numbers, not a count of the replies in
            // between.
            unread = std::max<qint64>(0, r.messages[thread->second.back()].seq - seen);
        }
    }
    return Json{{"replies", root.replies},
                {"lastReplyAt", textOrNull(root.lastReplyAt)},
                {"participants", root.participants},
                {"changedAt", textOrNull(root.threadChangedAt)},
                {"unread", unread},
                {"following", root.followers.contains(viewer)}};
}

// Everything that depends on the viewer comes from reactionsJson, resultsJson, threadJson and
// hiddenBy; the rest is the same for everyone. A frame for several people therefore has to be
// built once per person.
Json ChatState::messageJson(const ChatMessageRecord& m, qint64 viewer) const {
    Json out{{"id", toStd(m.id)},
             {"seq", m.seq},
             {"senderId", m.senderId},
             {"clientId", toStd(m.clientId)},
             {"kind", toStd(m.kind)},
             {"text", textOrNull(m.text)},
             {"media", m.media},
             {"mentions", m.mentions},
             {"mentionAll", m.mentionAll},
             {"deleted", m.deleted},
             {"forwarded", m.forwarded},
             {"createdAt", toStd(m.createdAt)},
             {"editedAt", textOrNull(m.editedAt)}};
    if (m.replyToId) {
        Json reply{{"id", toStd(*m.replyToId)}};
        // The index gives a room id and a position in its messages. If the quoted message is not
        // indexed, the reply keeps just its id, so readers must accept a replyTo without sender or
        // text.
        if (const auto found = messageIndex_.find(*m.replyToId); found != messageIndex_.end()) {
            const ChatMessageRecord& quoted = rooms_.at(found->first).messages[found->second];
            reply["senderId"] = quoted.senderId;
            reply["text"] = textOrNull(quoted.text);
            reply["media"] = mediaSummariesJson(quoted.media);
            reply["deleted"] = quoted.deleted;
        }
        out["replyTo"] = reply;
    }
    out["reactions"] = reactionsJson(m, viewer);
    // Extra keys land at the top level and replace fields of the same name set above. The poll,
    // thread and hidden fields are written afterwards, so where they are set they win over extra.
    for (const auto& [key, value] : m.extra.items()) {
        out[key] = value;
    }
    if (!m.poll.is_null()) {
        out["poll"] = m.poll;
        out["results"] = resultsJson(m, viewer);
    }
    out["threadRootId"] = textOrNull(m.threadRootId);
    out["thread"] = threadJson(m, viewer);
    // Present only for viewers who hid the message, so a missing key means visible.
    if (m.hiddenBy.contains(viewer)) {
        out["hidden"] = true;
    }
    return out;
}

}  // namespace orbelin::devserver
