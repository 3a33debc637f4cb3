// The chats list's rules as tables: previews, drafts, the row menu, filters, the recent
// strip, the activity items and call summaries, the row text cache, the prefs roll-back.
#include "core/api/api_error.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/engine/room_operations.h"
#include "features/chats/list/activity_items.h"
#include "features/chats/list/chat_list_actions.h"
#include "features/chats/list/chats_filter.h"
#include "features/chats/list/quick_chats.h"
#include "features/chats/list/room_preview.h"
#include "features/chats/list/room_row_cache.h"

#include <QtTest/QtTest>

using namespace orbelin::chats;
using orbelin::core::ApiError;
using orbelin::core::EnglishTexts;
using orbelin::core::MongolianTexts;
using orbelin::core::Timestamp;
using A = orbelin::chats::ChatListAction;

namespace {

// Checks the chats list's rules as plain functions on hand-built values, with no engine, store,
// server or window. The helpers below build rooms, last messages and calls around one fixed user
// and one fixed moment, so the expected texts and times are constants. Tests with a _data slot
// take their rows from it, and several of them compare the result in English and in Mongolian. The
// last three tests cover pieces with more to them: the row text cache, whose build counters show
// what was recomputed, and the roll-back of a preference change.
const EnglishTexts kEn;
const MongolianTexts kMn;
constexpr qint64 kMe = 1;
// All ages, mutes and clock texts are measured from this moment, so the results do not depend on
// the day the tests run. The parse result is dereferenced unchecked, which relies on the literal
// being valid.
const Timestamp kNow = *Timestamp::parseIso(std::string_view("2025-03-07T04:00:00Z"));

// Adds a negative span, so ago(5 min) is 03:55 UTC on the same day.
Timestamp ago(std::chrono::seconds delta) {
    return kNow.plus(-std::chrono::duration_cast<std::chrono::microseconds>(delta));
}

// Builds a room that is read, unpinned, unmuted and not archived, with Bat (id 2) as its one
// listed member. A direct chat gets Bat as its peer too and no name; other kinds are named Team
// and have no peer, so only direct rooms may have their peer dereferenced. The role is set because
// a room without one counts as left.
ChatRoom roomOf(ChatKind kind, qint64 id = 10) {
    ChatRoom room;
    room.id = id;
    room.kind = kind;
    room.myRole = MemberRole::member;
    RoomMember bat;
    bat.id = 2;
    bat.displayName = QStringLiteral("Bat");
    room.members = {bat};
    if (kind == ChatKind::direct) {
        PeerUser peer;
        peer.id = 2;
        peer.displayName = QStringLiteral("Bat");
        room.peer = peer;
    } else {
        room.name = QStringLiteral("Team");
    }
    return room;
}

// Works on its own copy of the room, so one base room can serve many rows. The message is five
// minutes old, and the sequence numbers stay untouched: adding a last message does not make the
// room unread.
ChatRoom withLast(ChatRoom room, qint64 sender, std::optional<QString> text,
                  MessageKind kind = MessageKind::text, bool deleted = false,
                  std::vector<MediaSummary> media = {}) {
    LastMessagePreview last;
    last.senderId = sender;
    last.text = std::move(text);
    last.kind = kind;
    last.deleted = deleted;
    last.media = std::move(media);
    last.createdAt = ago(std::chrono::minutes(5));
    room.lastMessage = last;
    return room;
}

// An incoming call that nobody answered. Tests turn it into other cases by changing direction, end
// reason or answer time; without a name the peer has no display name at all, which is not the same
// as a blank one.
DirectCallLogEntry missedCall(QString id, Timestamp created, std::optional<QString> name = {}) {
    DirectCallLogEntry entry;
    entry.call.id = std::move(id);
    entry.call.roomId = 77;
    entry.call.createdAt = created;
    entry.call.endReason = orbelin::calls::CallEndReason::missed;
    entry.direction = orbelin::calls::CallDirection::incoming;
    entry.peer.displayName = std::move(name);
    return entry;
}

}  // namespace

// Test columns travel as QVariant, which needs these types known to Qt's meta-type system. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(orbelin::chats::ChatRoom)
Q_DECLARE_METATYPE(std::vector<orbelin::chats::ChatListAction>)
Q_DECLARE_METATYPE(orbelin::chats::CallLogEntry)

class TstChatListLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows give one room and its preview in both languages. A row stores a copy of the room when
    // it is added, so the event room further down can be changed between rows without affecting
    // earlier ones.
    void previews_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        const ChatRoom group = roomOf(ChatKind::group);
        const ChatRoom channel = roomOf(ChatKind::channel);
        const ChatRoom direct = roomOf(ChatKind::direct);
        const std::vector<MediaSummary> photo{{ChatMediaKind::image, std::nullopt}};
        QTest::newRow("no last message") << group << ""
                                         << "";
        QTest::newRow("mine in a group") << withLast(group, kMe, QStringLiteral("hi")) << "You: hi"
                                         << "Та: hi";
        QTest::newRow("member in a group") << withLast(group, 2, QStringLiteral("hi")) << "Bat: hi"
                                           << "Bat: hi";
        // In a channel the sender is not named, while the same member in a group gives "Bat: ".
        QTest::newRow("other in a channel")
            << withLast(channel, 2, QStringLiteral("news")) << "news"
            << "news";
        QTest::newRow("other in a direct chat") << withLast(direct, 2, QStringLiteral("yo")) << "yo"
                                                << "yo";
        QTest::newRow("mine in a direct chat")
            << withLast(direct, kMe, QStringLiteral("yo")) << "You: yo"
            << "Та: yo";
        // The text "gone" is still in the message, but the deleted flag wins; the sender prefix
        // stays.
        QTest::newRow("deleted, mine")
            << withLast(group, kMe, QStringLiteral("gone"), MessageKind::text, true)
            << "You: Message deleted"
            << "Та: Мессеж устгагдсан";
        QTest::newRow("sticker") << withLast(direct, 2, std::nullopt, MessageKind::sticker)
                                 << "[Sticker]"
                                 << "[Стикер]";
        QTest::newRow("photo without caption")
            << withLast(direct, 2, std::nullopt, MessageKind::text, false, photo) << "📷 Photo"
            << "📷 Зураг";
        QTest::newRow("photo with caption")
            << withLast(direct, 2, QStringLiteral("look"), MessageKind::text, false, photo)
            << "look"
            << "look";
        // An empty text counts as no text, so the photo label is used just as it is without a
        // caption.
        QTest::newRow("empty text takes the media")
            << withLast(direct, 2, QString(), MessageKind::text, false, photo) << "📷 Photo"
            << "📷 Зураг";
        // Only emptiness counts here, not blankness: two spaces are shown as they are. Drafts
        // follow the opposite rule.
        QTest::newRow("spaces are a text") << withLast(direct, 2, QStringLiteral("  ")) << "  "
                                           << "  ";
        // Polls and locations are cut at the first line break, while an ordinary text with a line
        // break keeps both lines.
        QTest::newRow("poll first line")
            << withLast(direct, 2, QStringLiteral("📊 Lunch?\n1. Yes"), MessageKind::poll)
            << "📊 Lunch?"
            << "📊 Lunch?";
        QTest::newRow("location label, not the link")
            << withLast(direct, 2, QStringLiteral("📍 Home\nhttps://maps"), MessageKind::location)
            << "📍 Home"
            << "📍 Home";
        QTest::newRow("text keeps its lines")
            << withLast(direct, 2, QStringLiteral("a\nb")) << "a\nb"
            << "a\nb";
        QTest::newRow("markup stays text")
            << withLast(direct, 2, QStringLiteral("<b>x</b>")) << "<b>x</b>"
            << "<b>x</b>";
        // A system event becomes a sentence of its own: the actor's id 1 turns into "You", and
        // target 2 is looked up among the members as "Bat". That is why no "You: " goes in front.
        ChatRoom event = withLast(group, kMe, std::nullopt, MessageKind::system);
        SystemEvent added;
        added.type = QStringLiteral("added");
        added.actor = kMe;
        added.targets = {2};
        event.lastMessage->system = added;
        QTest::newRow("event without You:") << event << "You added Bat"
                                            << "Та нэмлээ: Bat";
        event.lastMessage->deleted = true;
        QTest::newRow("deleted event still the sentence") << event << "You added Bat"
                                                          << "Та нэмлээ: Bat";
        // An unknown event type falls back to a general sentence about the actor. The deleted flag
        // set above is still on and still changes nothing.
        event.lastMessage->system->type = QStringLiteral("mystery");
        QTest::newRow("unknown event") << event << "You changed the group"
                                       << "Та группийг өөрчиллөө";
        // Without event data there is no sentence to build, so the room falls back to sender and
        // text.
        ChatRoom noEvent = withLast(group, 2, QStringLiteral("x"), MessageKind::system);
        QTest::newRow("system without event reads as a message") << noEvent << "Bat: x"
                                                                 << "Bat: x";
        // Id 99 is not among the room's members, so there is no name to show and a general word
        // stands in.
        ChatRoom stranger = withLast(group, 99, QStringLiteral("hey"));
        QTest::newRow("stranger in a group") << stranger << "Someone: hey"
                                             << "Хэн нэгэн: hey";
    }
    void previews() {
        QFETCH(ChatRoom, room);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        QCOMPARE(roomPreviewText(kEn, room, kMe), english);
        QCOMPARE(roomPreviewText(kMn, room, kMe), mongolian);
    }

    void drafts_data() {
        QTest::addColumn<QString>("column");   // the draft's text; "<null>" for none
        QTest::addColumn<QString>("preview");  // "<none>" for none
        QTest::newRow("none") << "<null>"
                              << "<none>";
        // Each run of spaces and line breaks becomes one space and the ends are trimmed, so "  two
        // \n words " gives "two words".
        QTest::newRow("runs squeezed") << "  two   \n words "
                                       << "two words";
        QTest::newRow("tabs") << "hello\tthere"
                              << "hello there";
        QTest::newRow("only spaces") << "   \n"
                                     << "<none>";
        QTest::newRow("empty") << ""
                               << "<none>";
        QTest::newRow("text that looks like JSON stays text") << R"({"text":"x"})"
                                                              << R"({"text":"x"})";
    }
    void drafts() {
        QFETCH(QString, column);
        QFETCH(QString, preview);
        ChatRoom room = roomOf(ChatKind::direct);
        // For the "<null>" row the draft stays unset. The empty row does set one, and both must
        // end without a preview.
        if (column != QStringLiteral("<null>")) {
            room.draft = column;
        }
        const std::optional<QString> got = roomDraftPreview(room);
        QCOMPARE(got.value_or(QStringLiteral("<none>")), preview);
    }

    // Expected actions are compared as whole vectors, so their order in the menu is part of the
    // rule.
    void menus_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<std::vector<ChatListAction>>("actions");
        ChatRoom plain = roomOf(ChatKind::direct);
        QTest::newRow("plain") << plain << std::vector{A::pin, A::markUnread, A::mute, A::archive};
        // Sequence 5 with 2 read makes the room unread. Each state swaps its action for the
        // opposite one in the same place: unpin, mark read, unmute.
        ChatRoom unread = plain;
        unread.lastSeq = 5;
        unread.myLastReadSeq = 2;
        unread.pinnedAt = kNow;
        unread.mutedUntil = QStringLiteral("forever");
        QTest::newRow("pinned, unread, muted")
            << unread << std::vector{A::unpin, A::markRead, A::unmute, A::archive};
        // No message is unread here, yet the manual mark alone offers "mark read". The mute ended
        // in 2020, before the fixed present, so the room counts as not muted.
        ChatRoom marked = plain;
        marked.markedUnread = true;
        marked.archivedAt = kNow;
        marked.mutedUntil = QStringLiteral("2020-01-01T00:00:00Z");  // run out
        QTest::newRow("marked unread, archived, mute ran out")
            << marked << std::vector{A::pin, A::markRead, A::mute, A::unarchive};
        // A mute value that is neither "forever" nor a time is treated as no mute.
        ChatRoom garbled = plain;
        garbled.mutedUntil = QStringLiteral("soon");
        QTest::newRow("unparsable mute")
            << garbled << std::vector{A::pin, A::markUnread, A::mute, A::archive};
        // Without a role only archiving is left. The next row shows that states already set can
        // still be cleared, with unpin and mark read, while nothing offers to set them.
        ChatRoom left = roomOf(ChatKind::group);
        left.myRole.reset();
        QTest::newRow("left group") << left << std::vector{A::archive};
        left.pinnedAt = kNow;
        left.lastSeq = 3;
        QTest::newRow("left group, pinned and unread")
            << left << std::vector{A::unpin, A::markRead, A::archive};
    }
    void menus() {
        QFETCH(ChatRoom, room);
        QFETCH(std::vector<ChatListAction>, actions);
        QCOMPARE(chatListActionsFor(room, kNow), actions);
    }

    // The pin limit can show up in two forms, the PinLimitReached exception and an HTTP error with
    // the code PIN_LIMIT. Both must be recognised and lead to the same text.
    void actionTexts() {
        QCOMPARE(chatListActionKey(A::markRead), QStringLiteral("chatAction-markRead"));
        QCOMPARE(chatListActionKey(A::unarchive), QStringLiteral("chatAction-unarchive"));
        QCOMPARE(chatListActionLabel(kMn, A::unpin), QStringLiteral("Тогтоолтыг цуцлах"));
        QCOMPARE(chatListActionLabel(kEn, A::markUnread), QStringLiteral("Mark as unread"));
        QVERIFY(isPinLimitError(PinLimitReached()));
        QVERIFY(isPinLimitError(ApiError::http(409, QStringLiteral("PIN_LIMIT"))));
        // The same status 409 with another code is not the pin limit: the code decides, not the
        // status.
        QVERIFY(!isPinLimitError(ApiError::http(409, QStringLiteral("OTHER"))));
        QCOMPARE(chatActionErrorText(kEn, ApiError::http(409, QStringLiteral("PIN_LIMIT"))),
                 QStringLiteral("You can pin up to 5 chats"));
        QCOMPARE(chatActionErrorText(kMn, PinLimitReached()),
                 QStringLiteral("Хамгийн ихдээ 5 чат тогтоох боломжтой"));
        // An exception of an unrelated type must still give the user some text.
        QVERIFY(!chatActionErrorText(kEn, std::runtime_error("x")).isEmpty());
    }

    // The filter column holds the numeric value that the test casts to ChatsFilter, so it depends
    // on the order of that enum. The shown ids refer to the four rooms built in the test body.
    void filters_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("all") << 0 << "" << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("unread includes marked") << 1 << "" << QList<qint64>{2, 3};
        QTest::newRow("groups keep channels") << 2 << "" << QList<qint64>{3, 4};
        // The query is trimmed and lowered to "team" and then found in the lower-case title of
        // room 3.
        QTest::newRow("trimmed, any case") << 0 << "  TEAM " << QList<qint64>{3};
        // Room 3 is unread too and has Bat as a member, but its title is Team. Only titles are
        // searched, so room 2 alone matches.
        QTest::newRow("unread and query") << 1 << "bat" << QList<qint64>{2};
        QTest::newRow("deleted peer by its title") << 0 << "deleted" << QList<qint64>{1};
        // "secret" is the last message of room 1, so a search that also looked at previews would
        // return that room.
        QTest::newRow("not the preview") << 0 << "secret" << QList<qint64>{};
    }
    void filters() {
        QFETCH(int, filter);
        QFETCH(QString, search);
        QFETCH(QList<qint64>, shown);
        // With its peer deleted, this room loses the title Bat and is listed as a deleted user, so
        // "deleted" finds it and "bat" does not.
        ChatRoom gone = withLast(roomOf(ChatKind::direct, 1), 2, QStringLiteral("secret"));
        gone.peer->deleted = true;
        ChatRoom unread = roomOf(ChatKind::direct, 2);
        unread.lastSeq = 2;
        ChatRoom marked = roomOf(ChatKind::group, 3);
        marked.markedUnread = true;
        ChatRoom channel = roomOf(ChatKind::channel, 4);
        channel.name = QStringLiteral("News");
        const QString query = chatsQuery(search);
        QList<qint64> got;
        for (const ChatRoom& room : {gone, unread, marked, channel}) {
            RoomRowCache cache;
            // The lower-case title comes from the same cache the rows use, so the filter is tested
            // against the title that is really shown, including its fallback wording.
            const QString lower =
                cache.textsFor(room, 1, kEn, kMe, kNow, QTimeZone::utc()).lowerTitle;
            if (chatsListFilter(room, static_cast<ChatsFilter>(filter), query, lower)) {
                got.append(room.id);
            }
        }
        QCOMPARE(got, shown);
    }

    // Ids 2 and 4 are archived, which leaves 1, 3 and 5. The first archived room being 2 shows
    // that the split keeps the input order.
    void archivedSplit() {
        std::vector<ChatRoom> rooms;
        for (qint64 id = 1; id <= 5; ++id) {
            ChatRoom room = roomOf(ChatKind::direct, id);
            if (id % 2 == 0) {
                room.archivedAt = kNow;
            }
            rooms.push_back(room);
        }
        QCOMPARE(nonArchivedRooms(rooms).size(), size_t(3));
        QCOMPARE(archivedRooms(rooms).size(), size_t(2));
        QCOMPARE(archivedRooms(rooms).front().id, qint64(2));
    }

    // Ids 1 to 3 are ruled out as deleted, blocked and left, so 4 to 12 are eligible. The strip
    // first takes eight of them, 4 to 11, and only then moves the online ones to the front in
    // their old order. Sorting before the cut would wrongly bring in 12.
    void quickChats() {
        std::vector<ChatRoom> rooms;
        for (qint64 id = 1; id <= 12; ++id) {
            rooms.push_back(roomOf(ChatKind::direct, id));
        }
        rooms[0].peer->deleted = true;
        rooms[1].blocked = BlockedBy::them;
        ChatRoom left = roomOf(ChatKind::group, 3);
        left.myRole.reset();
        rooms[2] = left;
        rooms[5].peer->online = true;   // id 6, within the first eight
        rooms[7].peer->online = true;   // id 8
        rooms[11].peer->online = true;  // id 12: ninth eligible, not brought forward
        QList<qint64> ids;
        for (const ChatRoom& room : quickChatRooms(rooms)) {
            ids.append(room.id);
        }
        QCOMPARE(ids, (QList<qint64>{6, 8, 4, 5, 7, 9, 10, 11}));
        // With no eligible room the strip is empty; nothing fills it up.
        QVERIFY(quickChatRooms({rooms[0], rooms[1], rooms[2]}).empty());
        // Leading spaces are skipped before the first word is taken, and a single word comes back
        // whole.
        QCOMPARE(firstWordOf(QStringLiteral("  Anu  Bold ")), QStringLiteral("Anu"));
        QCOMPARE(firstWordOf(QStringLiteral("Solo")), QStringLiteral("Solo"));
    }

    void callSummaries_data() {
        using namespace orbelin::calls;
        QTest::addColumn<CallLogEntry>("entry");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        // The base case for the direct calls. The wording depends on direction as well as on end
        // reason, so the next row changes only the direction and expects a different text.
        DirectCallLogEntry in = missedCall(QStringLiteral("a"), kNow);
        QTest::newRow("incoming missed") << CallLogEntry(in) << "Missed call"
                                         << "Аваагүй дуудлага";
        DirectCallLogEntry out = in;
        out.direction = CallDirection::outgoing;
        QTest::newRow("outgoing, no answer") << CallLogEntry(out) << "Call, no answer"
                                             << "Хариу өгөөгүй дуудлага";
        out.call.endReason = CallEndReason::busy;
        QTest::newRow("outgoing busy") << CallLogEntry(out) << "Call, busy"
                                       << "Завгүй байсан дуудлага";
        // When the caller gives up before an answer, the person called still sees a missed call,
        // here in its video wording.
        DirectCallLogEntry video = in;
        video.call.kind = CallKind::video;
        video.call.endReason = CallEndReason::cancelled;
        QTest::newRow("incoming cancelled video") << CallLogEntry(video) << "Missed video call"
                                                  << "Аваагүй видео дуудлага";
        DirectCallLogEntry declined = in;
        declined.call.endReason = CallEndReason::declined;
        QTest::newRow("declined") << CallLogEntry(declined) << "Declined call"
                                  << "Татгалзсан дуудлага";
        // An answered call shows its length as minutes and seconds: 65 s is 1:05.
        DirectCallLogEntry answered = in;
        answered.call.answeredAt = kNow;
        answered.call.endReason = CallEndReason::hangup;
        answered.call.durationS = 65;
        QTest::newRow("answered") << CallLogEntry(answered) << "Voice call · 1:05"
                                  << "Дуут дуудлага · 1:05";
        // Failed has no wording of its own. It takes the form of an answered call, with a length
        // of 0:00.
        DirectCallLogEntry failed = out;
        failed.call.endReason = CallEndReason::failed;
        QTest::newRow("never answered, failed") << CallLogEntry(failed) << "Voice call · 0:00"
                                                << "Дуут дуудлага · 0:00";
        // A default group entry is incoming, unanswered and not marked as missed, and that
        // combination reads as declined. The missed flag alone turns it into a missed call.
        GroupCallLogEntry group;
        QTest::newRow("group declined") << CallLogEntry(group) << "Declined group call"
                                        << "Татгалзсан групп дуудлага";
        group.missed = true;
        QTest::newRow("group missed") << CallLogEntry(group) << "Missed group call"
                                      << "Аваагүй групп дуудлага";
        GroupCallLogEntry mine;
        mine.direction = CallDirection::outgoing;
        QTest::newRow("group, mine unanswered") << CallLogEntry(mine) << "Group call · no answer"
                                                << "Групп дуудлага · хариугүй";
        // Group calls give whole minutes and the number of people: 600 s and 3 people become "10
        // min · 3 people".
        mine.answeredAt = kNow;
        mine.durationS = 600;
        mine.people = 3;
        mine.kind = CallKind::video;
        QTest::newRow("group answered")
            << CallLogEntry(mine) << "Group video call · 10 min · 3 people"
            << "Групп видео дуудлага · 10 мин · 3 хүн";
    }
    void callSummaries() {
        QFETCH(CallLogEntry, entry);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        QCOMPARE(callSummaryText(kEn, entry), english);
        QCOMPARE(callSummaryText(kMn, entry), mongolian);
    }

    // A missed call is unseen when it is recent enough, newer than the last "all read" moment and
    // not read by its id. The state is built up step by step, so later checks run with the earlier
    // settings still in place.
    void unseenMissedCalls() {
        orbelin::platform::MissedCallsReadState state;
        const auto week = std::chrono::seconds(7 * 24 * 3600);
        // The one-week limit is inclusive: exactly seven days old still counts, and 60 seconds
        // more does not.
        QVERIFY(isUnseenMissedCall(state, missedCall(QStringLiteral("a"), ago(week)), kNow));
        QVERIFY(!isUnseenMissedCall(
            state, missedCall(QStringLiteral("a"), ago(week + std::chrono::seconds(60))), kNow));
        // A call without a creation time cannot be placed in the window and is never unseen.
        DirectCallLogEntry noTime = missedCall(QStringLiteral("a"), kNow);
        noTime.call.createdAt.reset();
        QVERIFY(!isUnseenMissedCall(state, noTime, kNow));
        // Read up to one hour ago includes a call made at that very moment; one made 59 minutes
        // ago came after it and is still unseen.
        state.allReadAt = ago(std::chrono::hours(1));
        QVERIFY(!isUnseenMissedCall(
            state, missedCall(QStringLiteral("a"), ago(std::chrono::hours(1))), kNow));
        QVERIFY(isUnseenMissedCall(
            state, missedCall(QStringLiteral("a"), ago(std::chrono::minutes(59))), kNow));
        // This call is newer than the "all read" moment, so only its id in the set makes it read.
        state.readCallIds.insert(QStringLiteral("b"));
        QVERIFY(!isUnseenMissedCall(state, missedCall(QStringLiteral("b"), kNow), kNow));
    }

    // Unread rooms and missed calls are merged by time, newest first, and the friend requests
    // follow at the end. The expected order comes from the ages 5, 10, 20, 30 and 40 minutes.
    void activityItems() {
        std::vector<ChatRoom> rooms;
        const auto unreadAt = [&](qint64 id, std::chrono::minutes age) {
            ChatRoom room = withLast(roomOf(ChatKind::direct, id), 2, QStringLiteral("m"));
            room.lastMessage->createdAt = ago(age);
            // Sequence 4 with 1 read gives the count of 3 that is checked below.
            room.lastSeq = 4;
            room.myLastReadSeq = 1;
            return room;
        };
        rooms.push_back(unreadAt(1, std::chrono::minutes(10)));  // pinned, old would be first
        ChatRoom muted = unreadAt(2, std::chrono::minutes(1));
        muted.mutedUntil = QStringLiteral("forever");
        rooms.push_back(muted);
        ChatRoom archived = unreadAt(3, std::chrono::minutes(1));
        archived.archivedAt = kNow;
        rooms.push_back(archived);
        // Marked unread by hand, but without any message. The expected list has no entry for it.
        ChatRoom marked = roomOf(ChatKind::direct, 4);
        marked.markedUnread = true;
        rooms.push_back(marked);
        ChatRoom badMute = unreadAt(5, std::chrono::minutes(30));
        // An unreadable mute value does not silence the room, so its entry appears at 30 minutes,
        // between the two calls without a usable name.
        badMute.mutedUntil = QStringLiteral("garbage");
        rooms.push_back(badMute);

        ActivitySources sources;
        // A name is used as it stands, spaces included. One made only of spaces counts as missing,
        // like no name at all, and both are titled "Deleted user".
        sources.missedCalls = {
            missedCall(QStringLiteral("c1"), ago(std::chrono::minutes(5)), QStringLiteral(" Anu ")),
            missedCall(QStringLiteral("c2"), ago(std::chrono::minutes(20)), QStringLiteral("   ")),
            missedCall(QStringLiteral("c3"), ago(std::chrono::minutes(40)))};
        sources.friendRequests = 4;
        const auto items = buildActivityItems(sources, kEn, &rooms, kMe, kNow);
        QStringList order;
        for (const ActivityItem& item : items) {
            order.append(item.title);
        }
        QCOMPARE(order,
                 (QStringList{QStringLiteral(" Anu "), QStringLiteral("Bat"),
                              QStringLiteral("Deleted user"), QStringLiteral("Bat"),
                              QStringLiteral("Deleted user"), QStringLiteral("Friend requests")}));
        QCOMPARE(items[1].count, qint64(3));
        QCOMPARE(items[1].subtitle, QStringLiteral("m"));
        QCOMPARE(items[0].subtitle, QStringLiteral("Missed call"));
        QCOMPARE(items.back().subtitle, QStringLiteral("4 friend requests"));
        QCOMPARE(buildActivityItems(sources, kMn, &rooms, kMe, kNow).back().subtitle,
                 QStringLiteral("4 найзын хүсэлт байна"));
        sources.friendRequests = 1;
        // A null room list is allowed and simply gives no message entries: three calls and the
        // friend requests make four. A count of 1 also switches to the singular text.
        QCOMPARE(buildActivityItems(sources, kEn, nullptr, 0, kNow).back().subtitle,
                 QStringLiteral("1 friend request"));
        QCOMPARE(buildActivityItems(sources, kEn, nullptr, 0, kNow).size(), size_t(4));

        // Each switch removes its own group of entries and leaves the others. The three missed
        // calls remain until their switch goes off as well.
        sources.switches.messages = false;
        sources.switches.friendRequests = false;
        QCOMPARE(buildActivityItems(sources, kEn, &rooms, kMe, kNow).size(), size_t(3));
        sources.switches.missedCalls = false;
        QVERIFY(buildActivityItems(sources, kEn, &rooms, kMe, kNow).empty());
    }

    // The build counter shows when texts are made anew. It must rise for changed inputs and stay
    // still for repeated calls, since a cache that rebuilt every time would return the same texts.
    void rowCacheFollowsRevisionLanguageAndDay() {
        RoomRowCache cache;
        ChatRoom room = withLast(roomOf(ChatKind::group), 2, QStringLiteral("hi"));
        const QTimeZone utc = QTimeZone::utc();
        QCOMPARE(cache.textsFor(room, 1, kEn, kMe, kNow, utc).preview, QStringLiteral("Bat: hi"));
        // The last message is five minutes older than 04:00 UTC. The zone is passed in, so the
        // machine's own time zone plays no part.
        QCOMPARE(cache.textsFor(room, 1, kEn, kMe, kNow, utc).time, QStringLiteral("03:55"));
        QCOMPARE(cache.builds(), 1);
        // A list reload moves every revision; the same inputs keep the texts.
        QCOMPARE(cache.textsFor(room, 2, kEn, kMe, kNow, utc).title, QStringLiteral("Team"));
        QCOMPARE(cache.builds(), 1);
        room.lastMessage->text = QStringLiteral("new\nline");
        // Here the preview stops at the line break, although roomPreviewText keeps both lines of a
        // text message. The cut to one line therefore belongs to the row texts, not to the preview
        // rule.
        QCOMPARE(cache.textsFor(room, 3, kEn, kMe, kNow, utc).preview, QStringLiteral("Bat: new"));
        QCOMPARE(cache.builds(), 2);
        // With an empty name the title falls back to a word in the current language. Name and
        // language change together here and cost one build.
        room.name = QString();
        QCOMPARE(cache.textsFor(room, 4, kMn, kMe, kNow, utc).title, QStringLiteral("Групп"));
        // A day later the clock time gives way to the date, 03.07. The counter is still expected
        // to read 3, so a new day refreshes the time without counting as a build.
        QCOMPARE(cache.textsFor(room, 4, kMn, kMe, kNow.plus(std::chrono::hours(24)), utc).time,
                 QStringLiteral("03.07"));
        QCOMPARE(cache.builds(), 3);
    }

    // The filter's titles come alone: no preview, draft or time is made for them, and a new
    // last message leaves the title as it was.
    void titlesComeWithoutTheOtherTexts() {
        RoomRowCache cache;
        ChatRoom room = withLast(roomOf(ChatKind::group), 2, QStringLiteral("hi"));
        QCOMPARE(cache.titlesFor(room, 1, kEn).lowerTitle, QStringLiteral("team"));
        QCOMPARE(cache.titleBuilds(), 1);
        QCOMPARE(cache.builds(), 0);
        QCOMPARE(cache.textsFor(room, 1, kEn, kMe, kNow, QTimeZone::utc()).preview,
                 QStringLiteral("Bat: hi"));
        // textsFor takes over the title made by titlesFor, so only the other texts are built.
        QCOMPARE(cache.titleBuilds(), 1);
        QCOMPARE(cache.builds(), 1);
        room.lastMessage->text = QStringLiteral("again");
        QCOMPARE(cache.titlesFor(room, 2, kEn).title, QStringLiteral("Team"));
        // The revision moved to 2, but nothing the title is made of has changed, so the title is
        // kept.
        QCOMPARE(cache.titleBuilds(), 1);
        QCOMPARE(cache.builds(), 1);
        QCOMPARE(cache.textsFor(room, 2, kEn, kMe, kNow, QTimeZone::utc()).preview,
                 QStringLiteral("Bat: again"));
        QCOMPARE(cache.builds(), 2);
        room.name = QStringLiteral("Hikers");
        QCOMPARE(cache.titlesFor(room, 3, kEn).lowerTitle, QStringLiteral("hikers"));
        // A change of language makes the title anew even though this room's name reads the same,
        // because a room without a name is titled with a word of that language.
        QCOMPARE(cache.titlesFor(room, 3, kMn).lowerTitle, QStringLiteral("hikers"));
        QCOMPARE(cache.titleBuilds(), 3);
    }

    // A change keeps the values before and after it. Rolling back takes the current prefs and
    // undoes a field only while it still holds the value this change wrote; an empty result means
    // there is nothing to put back.
    void prefsRollBackTouchesOnlyItsOwnValues() {
        const ChatPrefs before{};
        ChatPrefs pinned = before;
        pinned.pinnedAt = kNow;
        const PrefsChange pin{before, pinned};
        // The store still holds the pin: it goes.
        QCOMPARE(pin.rolledBack(pinned), std::optional<ChatPrefs>(before));
        // A later change (archive, accepted) unpinned and archived: nothing is put back.
        ChatPrefs later = before;
        later.archivedAt = kNow.plus(std::chrono::seconds(1));
        QVERIFY(!pin.rolledBack(later));
        // A later mark-unread stays when the pin is put back.
        ChatPrefs both = pinned;
        both.markedUnread = true;
        ChatPrefs expected = before;
        expected.markedUnread = true;
        QCOMPARE(pin.rolledBack(both), std::optional<ChatPrefs>(expected));
        // A re-pin at another time is the later change's value.
        ChatPrefs repinned = before;
        repinned.pinnedAt = kNow.plus(std::chrono::seconds(5));
        QVERIFY(!pin.rolledBack(repinned));
    }
};

QTEST_GUILESS_MAIN(TstChatListLogic)
#include "tst_chat_list_logic.moc"
