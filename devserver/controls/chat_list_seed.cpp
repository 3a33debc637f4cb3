/*
 * Fills a user's chat list with sample rooms in distinct states: archived, left, marked unread,
 * muted, pinned and so on. Accounts are made through AuthControls, rooms and messages through
 * ChatControls, and flags are written straight to the user's membership record. The order of steps
 * matters throughout, because a room counts as read only up to the messages posted before the read
 * call.
 */
#include "devserver/controls/chat_list_seed.h"

#include "devserver/controls/auth_controls.h"
#include "devserver/controls/chat_controls.h"

namespace orbelin::devserver {

namespace {

qint64 newPeer(AuthControls& auth, const QString& name, int n) {
    // The running number keeps the addresses distinct within one seeding; the name's length
    // follows it. The fifth name, five characters long, gives "peer5.5" before the at sign.
    return auth.createUser(
        {QStringLiteral("peer%1.%2@example.com").arg(n).arg(name.size()), name, {}, {}});
}

// The user's membership of the room, changed by `edit` and written.
template <typename Edit>
void changeMember(ChatControls& chats, qint64 roomId, qint64 userId, Edit edit) {
    // Room and membership are dereferenced directly, so both must exist. The edit changes the
    // record in place, and saveMember then writes it.
    ChatRoomRecord& room = *chats.state().room(roomId);
    edit(*room.member(userId));
    chats.state().saveMember(room, userId);
}

// Reads up to the last sequence number at this moment; a message posted afterwards is unread
// again.
void readAll(ChatControls& chats, qint64 roomId, qint64 userId) {
    chats.state().markRead(userId, roomId, chats.state().room(roomId)->lastSeq);
}

}  // namespace

ChatListSeed seedChatList(AuthControls& auth, ChatControls& chats, qint64 userId) {
    // A named local, so the batch lives until the function returns and spans all the seeding
    // below.
    const WriteBatch batch = chats.state().batch();
    // The indexes below pick peers by position in this list, so reordering it moves names to other
    // rooms, and shortening it would break the highest index, 10.
    static const char* const kNames[] = {"Anu Bold", "Bat Erdene", "Saraa Dorj", "Temuulen",
                                         "Nomin",    "Gerel",      "Oyun",       "Tuvshin",
                                         "Khulan",   "Erdem",      "Zaya"};
    ChatListSeed seed;
    int n = 0;
    for (const char* name : kNames) {
        seed.peers.push_back(newPeer(auth, QString::fromUtf8(name), ++n));
    }
    const QString now = chats.state().now();
    // The peer writes, not the user, so the room starts with one incoming message.
    const auto direct = [&](int peer, const QString& text) {
        const qint64 id = chats.openDirect(userId, seed.peers[static_cast<size_t>(peer)]);
        chats.post(seed.peers[static_cast<size_t>(peer)], id, text);
        return id;
    };
    seed.archived.push_back(direct(9, QStringLiteral("See you next week")));
    seed.archived.push_back(direct(10, QStringLiteral("Thanks!")));
    for (const qint64 id : seed.archived) {
        readAll(chats, id, userId);
        changeMember(chats, id, userId, [&](ChatMemberRecord& m) { m.archivedAt = now; });
    }
    seed.botPeer = auth.createUser(
        {QStringLiteral("assistant@example.com"), QStringLiteral("Orbelin assistant"), {}, {}});
    auth.setBot(seed.botPeer, true);
    seed.bot = chats.openDirect(userId, seed.botPeer);
    chats.post(seed.botPeer, seed.bot, QStringLiteral("How can I help today?"));
    readAll(chats, seed.bot, userId);

    seed.left =
        chats.createGroup(QStringLiteral("Old project"), seed.peers[7], {userId, seed.peers[8]});
    chats.post(seed.peers[7], seed.left, QStringLiteral("Wrapping up"));
    // Set on the record after the message is posted, so the user was still a member when it
    // arrived.
    changeMember(chats, seed.left, userId, [&](ChatMemberRecord& m) { m.left = true; });
    readAll(chats, seed.left, userId);

    seed.deletedPeer = direct(6, QStringLiteral("bye"));
    readAll(chats, seed.deletedPeer, userId);
    // The account is deleted last, once its room and message exist.
    auth.setDeleted(seed.peers[6], true);

    // Reading comes first, so no message is left unread and the manual mark alone makes the room
    // stand out.
    seed.marked = direct(5, QStringLiteral("Did you see it?"));
    readAll(chats, seed.marked, userId);
    changeMember(chats, seed.marked, userId, [&](ChatMemberRecord& m) { m.markedUnread = true; });

    // There is no read call here, so the muted room keeps its incoming message unread.
    seed.muted = direct(4, QStringLiteral("Lunch?"));
    changeMember(chats, seed.muted, userId,
                 [&](ChatMemberRecord& m) { m.mutedUntil = QStringLiteral("forever"); });

    seed.channel = chats.createChannel(QStringLiteral("Orbelin news"), seed.peers[3], {userId});
    chats.post(seed.peers[3], seed.channel, QStringLiteral("Version 2 is out"));

    // The user's own reply is the last message here, unlike in the rooms made by the helper above.
    seed.read = chats.openDirect(userId, seed.peers[2]);
    chats.post(seed.peers[2], seed.read, QStringLiteral("Sure"));
    chats.post(userId, seed.read, QStringLiteral("Great, talk soon"));
    readAll(chats, seed.read, userId);

    seed.group = chats.createGroup(QStringLiteral("Design team"), userId,
                                   {seed.peers[0], seed.peers[1], seed.peers[2]});
    chats.post(seed.peers[1], seed.group, QStringLiteral("New mock-ups are up"));

    seed.pinned = direct(1, QStringLiteral("On my way"));
    readAll(chats, seed.pinned, userId);
    changeMember(chats, seed.pinned, userId, [&](ChatMemberRecord& m) { m.pinnedAt = now; });

    // Three incoming messages and no read call. This room is seeded last, so its messages are the
    // latest posted.
    seed.unread = direct(0, QStringLiteral("Hi!"));
    chats.post(seed.peers[0], seed.unread, QStringLiteral("Are you there?"));
    chats.post(seed.peers[0], seed.unread, QStringLiteral("Call me"));
    return seed;
}

std::vector<qint64> seedManyRooms(AuthControls& auth, ChatControls& chats, qint64 userId,
                                  int count) {
    const WriteBatch batch = chats.state().batch();
    std::vector<qint64> rooms;
    // count must not be negative: the cast would make it a huge size, and reserve would throw.
    rooms.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The address depends on i alone, so a second call on the same state asks for the same
        // addresses again.
        const qint64 peer = auth.createUser({QStringLiteral("many%1@example.com").arg(i),
                                             QStringLiteral("Person %1").arg(i),
                                             {},
                                             {}});
        const qint64 id = chats.openDirect(userId, peer);
        chats.post(peer, id, QStringLiteral("Message number %1").arg(i));
        rooms.push_back(id);
    }
    return rooms;
}

void scriptTyping(ChatControls& chats, qint64 userId, qint64 roomId, qint64 fromUserId) {
    // Goes only to the sockets of userId and changes no stored chat; whether fromUserId belongs to
    // the room is not checked here.
    chats.pushFrame(userId, Json{{"type", "typing"}, {"roomId", roomId}, {"userId", fromUserId}});
}

}  // namespace orbelin::devserver
