/*
 * Fills the chat state with rooms for one user, each left in a different condition. seedRoomStates
 * creates eight peers, then builds the rooms one after another through ChatControls, and goes
 * straight to ChatState for call events, bulk history, roles, blocks and read marks. In a room
 * that ends up read, the posts come first and readUpTo after them, because it takes the room's
 * last sequence number at the moment of the call.
 */
#include "devserver/controls/room_seed.h"

#include "devserver/controls/auth_controls.h"
#include "devserver/controls/chat_controls.h"
#include "devserver/state/server_clock.h"

#include <QtCore/QDateTime>

namespace orbelin::devserver {

namespace {

qint64 roomPeer(AuthControls& auth, const char* name, int n) {
    return auth.createUser(
        {QStringLiteral("room%1@example.com").arg(n), QString::fromUtf8(name), {}, {}});
}

// The room must exist already, since its record is dereferenced to get lastSeq.
void readUpTo(ChatControls& chats, qint64 roomId, qint64 userId) {
    chats.state().markRead(userId, roomId, chats.state().room(roomId)->lastSeq);
}

// The room (or a membership of it) changed in place by `edit`, then written.
template <typename Edit>
void changeRoom(ChatControls& chats, qint64 roomId, Edit edit) {
    // A reference, not a copy, so that edit alters the live record; saveRoom then writes that same
    // record.
    ChatRoomRecord& room = *chats.state().room(roomId);
    edit(room);
    chats.state().saveRoom(room);
}

}  // namespace

void seedHistory(ChatControls& chats, qint64 roomId, const std::vector<qint64>& senders,
                 int count) {
    const WriteBatch batch = chats.state().batch();
    // Read once, so all messages are spaced from the same instant even if the clock moves during
    // the loop.
    const qint64 end =
        QDateTime::fromString(chats.state().now(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    static const char* const kLines[] = {
        "ok",
        "See you at ten",
        "I'll send the files tonight, the big ones too",
        "Did you read the last chapter? The ending surprised me more than I expected",
    };
    for (int i = 0; i < count; ++i) {
        ChatMessageRecord m;
        // Senders take turns by index, so the list must not be empty when count is above zero:
        // with two senders, i = 0, 2, 4 come from the first.
        m.senderId = senders[static_cast<size_t>(i) % senders.size()];
        m.clientId = QStringLiteral("seed-%1-%2").arg(roomId).arg(i);
        // The 4 is the number of entries in kLines and has to change with it; i = 5 gives "#6 See
        // you at ten".
        m.text = QStringLiteral("#%1 ").arg(i + 1) + QString::fromUtf8(kLines[i % 4]);
        // Oldest first: with count 3 the messages lie 3, 2 and 1 minutes before now. The cast
        // comes before the multiplication because 100,000 messages make 6,000,000,000 ms, more
        // than a 32-bit int holds.
        m.createdAt = ServerClock::isoOf(end - static_cast<qint64>(count - i) * 60'000);
        chats.state().seedMessage(roomId, std::move(m));
    }
}

const ChatMessageRecord& seedCallEvent(ChatControls& chats, qint64 roomId, qint64 actor,
                                       const Json& call) {
    ChatMessageRecord m;
    m.senderId = actor;
    m.kind = QStringLiteral("SYSTEM");
    // The call's id goes behind the prefix, so "seed-call-1" becomes "seed-call-seed-call-1";
    // without an id the prefix stands alone, and two such events would share a client id.
    m.clientId = QStringLiteral("seed-call-") + QString::fromStdString(call.value("id", ""));
    m.extra["system"] =
        Json{{"type", "call"}, {"actor", actor}, {"targets", Json::array()}, {"call", call}};
    return chats.state().seedMessage(roomId, std::move(m));
}

RoomStatesSeed seedRoomStates(AuthControls& auth, ChatControls& chats, qint64 userId,
                              int historySize) {
    const WriteBatch batch = chats.state().batch();
    static const char* const kNames[] = {"Anu Bold", "Bat Erdene", "Saraa Dorj", "Temuulen",
                                         "Nomin",    "Gerel",      "Oyun",       "Tuvshin"};
    RoomStatesSeed seed;
    int n = 0;
    for (const char* name : kNames) {
        seed.peers.push_back(roomPeer(auth, name, ++n));
    }
    const auto peer = [&](int i) {
        return seed.peers[static_cast<size_t>(i)];
    };

    seed.live = chats.openDirect(userId, peer(0));
    chats.post(peer(0), seed.live, QStringLiteral("Are we still on for tonight?"));
    chats.post(userId, seed.live, QStringLiteral("Yes, seven at the usual place"));
    seedCallEvent(
        chats, seed.live, userId,
        Json{
            {"id", "seed-call-1"}, {"kind", "VOICE"}, {"endReason", "HANGUP"}, {"durationS", 185}});
    seedCallEvent(
        chats, seed.live, peer(0),
        Json{{"id", "seed-call-2"}, {"kind", "VIDEO"}, {"endReason", "MISSED"}, {"durationS", 0}});
    chats.post(peer(0), seed.live, QStringLiteral("Call me when you can"));
    readUpTo(chats, seed.live, userId);

    seed.empty = chats.openDirect(userId, peer(1));

    seed.deletedPeer = chats.openDirect(userId, peer(2));
    chats.post(peer(2), seed.deletedPeer, QStringLiteral("bye"));
    readUpTo(chats, seed.deletedPeer, userId);
    // Flagged after the peer has written, so the room holds a message from an account that is now
    // deleted.
    auth.setDeleted(peer(2), true);

    seed.blockedByMe = chats.openDirect(userId, peer(3));
    chats.post(peer(3), seed.blockedByMe, QStringLiteral("Hello?"));
    readUpTo(chats, seed.blockedByMe, userId);
    chats.state().blocks().block(userId, peer(3));

    seed.blockedByThem = chats.openDirect(userId, peer(4));
    chats.post(userId, seed.blockedByThem, QStringLiteral("Hi!"));
    // The blocker comes first: here the peer blocks the user, the reverse of the room above. No
    // read mark is set, since the one message is the user's own.
    chats.state().blocks().block(peer(4), userId);

    seed.group =
        chats.createGroup(QStringLiteral("Design team"), peer(0), {userId, peer(1), peer(5)});
    chats.post(peer(0), seed.group, QStringLiteral("New mock-ups are up"));
    seedCallEvent(chats, seed.group, peer(0),
                  Json{{"id", "seed-call-3"},
                       {"kind", "VIDEO"},
                       {"endReason", "HANGUP"},
                       {"durationS", 1260},
                       {"group", true},
                       {"people", 3}});
    readUpTo(chats, seed.group, userId);

    seed.groupOwned = chats.createGroup(QStringLiteral("Weekend hike"), userId, {peer(5), peer(6)});
    chats.post(peer(5), seed.groupOwned, QStringLiteral("I'll bring the tea"));
    readUpTo(chats, seed.groupOwned, userId);

    seed.adminsOnly =
        chats.createGroup(QStringLiteral("Announcements"), peer(6), {userId, peer(7)});
    changeRoom(chats, seed.adminsOnly,
               [](ChatRoomRecord& room) { room.whoCanPost = QStringLiteral("ADMINS"); });
    chats.post(peer(6), seed.adminsOnly, QStringLiteral("The office is closed on Friday"));
    readUpTo(chats, seed.adminsOnly, userId);

    seed.channelReader = chats.createChannel(QStringLiteral("Orbelin news"), peer(7), {userId});
    chats.post(peer(7), seed.channelReader, QStringLiteral("Version 2 is out"));
    readUpTo(chats, seed.channelReader, userId);

    seed.channelAdmin = chats.createChannel(QStringLiteral("Photo club"), peer(1), {userId});
    changeRoom(chats, seed.channelAdmin,
               [&](ChatRoomRecord& room) { room.member(userId)->role = QStringLiteral("ADMIN"); });
    chats.post(peer(1), seed.channelAdmin, QStringLiteral("This week's theme: windows"));
    readUpTo(chats, seed.channelAdmin, userId);

    seed.left = chats.createGroup(QStringLiteral("Old project"), peer(5), {userId, peer(6)});
    chats.post(peer(5), seed.left, QStringLiteral("Wrapping up"));
    changeRoom(chats, seed.left, [&](ChatRoomRecord& room) { room.member(userId)->left = true; });
    readUpTo(chats, seed.left, userId);

    // Peers 0 to 4 already share a direct room with the user; peer(5) has shared groups alone so
    // far, so the history gets a room of its own.
    seed.history = chats.openDirect(userId, peer(5));
    seedHistory(chats, seed.history, {peer(5), userId}, historySize);
    readUpTo(chats, seed.history, userId);
    return seed;
}

}  // namespace orbelin::devserver
