/*
 * Exercises the rules that turn room and message data into what a chat screen shows: the area
 * below the messages, the header line, the app bar and menu, message selection, the built rows and
 * the diff between two row lists. The rooms and messages are made by small builders, and the
 * results are plain values compared without a window. Many rules are a matter of precedence, so
 * rows often set two conditions at once to show which wins. Pending messages, which have no
 * sequence number, are the recurring special case: they cannot be selected and are placed in time
 * by the numbered ones.
 */
#include "features/chats/room/items/message_rows.h"
#include "features/chats/room/room/message_selection.h"
#include "features/chats/room/room/room_rules.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace Qt::StringLiterals;

// These types are used as table columns, and QTest::addColumn needs a metatype for each.
Q_DECLARE_METATYPE(orbelin::chats::ChatRoom)
Q_DECLARE_METATYPE(orbelin::chats::BottomArea)
Q_DECLARE_METATYPE(orbelin::chats::HeaderStatus)
Q_DECLARE_METATYPE(std::vector<orbelin::chats::ChatMenuAction>)

namespace {

// Rows count as "mine" when the sender id equals this. The direct peer is 2, and 9 is a sender
// with no member record.
constexpr qint64 kMe = 1;

ChatRoom direct(PeerUser peer = PeerUser{2}) {
    ChatRoom r;
    r.id = 10;
    r.kind = ChatKind::direct;
    r.peer = std::move(peer);
    return r;
}

// Of the five members the last two have left, so counts must give 3. A role of nullopt means the
// user is out of the room, whatever the member list holds.
ChatRoom group(ChatKind kind, std::optional<MemberRole> role,
               GroupPermission post = GroupPermission::all) {
    ChatRoom r;
    r.id = 20;
    r.kind = kind;
    r.myRole = role;
    r.whoCanPost = post;
    r.members = {RoomMember{1}, RoomMember{2}, RoomMember{3}, RoomMember{4}, RoomMember{5}};
    r.members[3].left = true;
    r.members[4].left = true;
    return r;
}

// Takes the room by value and returns the altered copy, so a table row can build a blocked room in
// one expression.
ChatRoom withBlocked(ChatRoom r, BlockedBy by) {
    r.blocked = by;
    return r;
}

// Only the presence of a last seen time matters to these tests, so one fixed instant serves.
PeerUser peer(bool deleted, bool bot, bool online = false, bool lastSeen = false) {
    PeerUser p{2};
    p.deleted = deleted;
    p.bot = bot;
    p.online = online;
    if (lastSeen) {
        p.lastSeenAt = core::Timestamp::fromMillis(1'700'000'000'000);
    }
    return p;
}

// Local time, so that "day 3" and "day 4" are calendar days on the machine running the test,
// whatever its zone.
core::Timestamp at(int day, int hour) {
    return core::Timestamp::fromQDateTime(
        QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::LocalTime));
}

// The sequence number decides the state: with one the message is sent and has a server-style id
// such as "s7", without one it is pending and has only its clientId.
ChatMessage msg(const char* clientId, qint64 sender, core::Timestamp time,
                std::optional<qint64> seq, MessageKind kind = MessageKind::text) {
    ChatMessage m;
    m.clientId = QString::fromUtf8(clientId);
    m.senderId = sender;
    m.createdAt = time;
    m.seq = seq;
    m.kind = kind;
    if (seq) {
        m.id = u"s"_s + QString::number(*seq);
        m.status = MessageStatus::sent;
    } else {
        m.status = MessageStatus::pending;
    }
    // System messages get an event payload; the other kinds leave that field alone.
    if (kind == MessageKind::system) {
        m.system = SystemEvent{u"joined"_s, sender, {}, {}, {}, {}};
    }
    return m;
}

}  // namespace

class TstRoomLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bottomArea_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<BottomArea>("area");
        using K = ChatKind;
        using R = MemberRole;
        QTest::newRow("direct") << direct() << BottomArea::composer;
        // Both conditions hold here. If the block were tested first, the user would be offered to
        // unblock an account that is gone.
        QTest::newRow("deleted peer wins over a block")
            << withBlocked(direct(peer(true, false)), BlockedBy::me) << BottomArea::cantWrite;
        QTest::newRow("left group") << group(K::group, std::nullopt) << BottomArea::leftGroup;
        QTest::newRow("left channel") << group(K::channel, std::nullopt) << BottomArea::leftGroup;
        QTest::newRow("blocked by me")
            << withBlocked(direct(), BlockedBy::me) << BottomArea::blockedByMe;
        QTest::newRow("blocked by them")
            << withBlocked(direct(), BlockedBy::them) << BottomArea::blockedByThem;
        // whoCanPost is at its default of "all" here, so it is the room being a channel that keeps
        // a plain member from writing.
        QTest::newRow("channel reader")
            << group(K::channel, R::member) << BottomArea::channelFooter;
        QTest::newRow("channel admin") << group(K::channel, R::admin) << BottomArea::composer;
        QTest::newRow("channel owner") << group(K::channel, R::owner) << BottomArea::composer;
        QTest::newRow("group member") << group(K::group, R::member) << BottomArea::composer;
        // In a group the posting permission decides instead: the same member role gives the
        // composer in the row above and a notice here.
        QTest::newRow("admins-only group, member")
            << group(K::group, R::member, GroupPermission::admins) << BottomArea::adminsOnly;
        QTest::newRow("admins-only group, admin")
            << group(K::group, R::admin, GroupPermission::admins) << BottomArea::composer;
        QTest::newRow("assistant") << direct(peer(false, true)) << BottomArea::composer;
    }
    void bottomArea() {
        QFETCH(ChatRoom, room);
        QFETCH(BottomArea, area);
        QCOMPARE(bottomAreaOf(room), area);
    }

    // Typing comes first, then connecting, then what the room itself has to say. The member count
    // is 0 unless the status is members.
    void headerStatus_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<HeaderStatus>("status");
        QTest::addColumn<int>("members");
        using K = ChatKind;
        using H = HeaderStatus;
        const ChatRoom g = group(K::group, MemberRole::member);
        QTest::newRow("typing beats connecting") << g << true << true << H::typing << 0;
        QTest::newRow("connecting beats members") << g << false << true << H::connecting << 0;
        QTest::newRow("members: left ones not counted") << g << false << false << H::members << 3;
        QTest::newRow("channel counts its member list")
            << group(K::channel, MemberRole::member) << false << false << H::members << 3;
        // Three members are still present in the list, but a user who is out of the group is not
        // shown that number.
        QTest::newRow("removed from group: nothing")
            << group(K::group, std::nullopt) << false << false << H::none << 0;
        // The peer is a bot with both online and last seen set, and neither may show through.
        QTest::newRow("assistant, never online")
            << direct(peer(false, true, true, true)) << false << false << H::assistant << 0;
        QTest::newRow("online beats last seen")
            << direct(peer(false, false, true, true)) << false << false << H::online << 0;
        QTest::newRow("last seen")
            << direct(peer(false, false, false, true)) << false << false << H::lastSeen << 0;
        QTest::newRow("no last seen")
            << direct(peer(false, false)) << false << false << H::none << 0;
        // A direct room can arrive without its peer, so the header must cope with an empty
        // optional.
        ChatRoom noPeer = direct();
        noPeer.peer.reset();
        QTest::newRow("no peer record") << noPeer << false << false << H::none << 0;
    }
    void headerStatus() {
        QFETCH(ChatRoom, room);
        QFETCH(bool, typing);
        QFETCH(bool, connecting);
        QFETCH(HeaderStatus, status);
        QFETCH(int, members);
        const HeaderStatusLine line = headerStatusOf(room, typing, connecting);
        QCOMPARE(line.status, status);
        QCOMPARE(line.members, members);
    }

    void appBarAndMenu_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<QString>("bar");  // timer,calls,menu,groupCall,info,tap
        QTest::addColumn<std::vector<ChatMenuAction>>("menu");
        using A = ChatMenuAction;
        QTest::newRow("direct") << direct() << u"TCM--p"_s
                                << std::vector{A::mute, A::block, A::report, A::disappear};
        // A block by the user swaps block for unblock and takes disappear away; the next row shows
        // that a block by the other side removes disappear but leaves block on offer.
        QTest::newRow("blocked direct") << withBlocked(direct(), BlockedBy::me) << u"TCM--p"_s
                                        << std::vector{A::mute, A::unblock, A::report};
        QTest::newRow("blocked by them") << withBlocked(direct(), BlockedBy::them) << u"TCM--p"_s
                                         << std::vector{A::mute, A::block, A::report};
        QTest::newRow("deleted peer") << direct(peer(true, false)) << u"T-----"_s
                                      << std::vector{A::mute, A::block, A::report, A::disappear};
        // The assistant has no timer and no calls, and withdrawConsent stands where disappear
        // would be.
        QTest::newRow("assistant") << direct(peer(false, true)) << u"--M--p"_s
                                   << std::vector{A::mute, A::block, A::report, A::withdrawConsent};
        QTest::newRow("group") << group(ChatKind::group, MemberRole::member) << u"T--GIg"_s
                               << std::vector{A::mute, A::block, A::report, A::disappear};
        QTest::newRow("channel") << group(ChatKind::channel, MemberRole::member) << u"T---Ig"_s
                                 << std::vector{A::mute, A::block, A::report, A::disappear};
    }
    void appBarAndMenu() {
        QFETCH(ChatRoom, room);
        QFETCH(QString, bar);
        QFETCH(std::vector<ChatMenuAction>, menu);
        const AppBarActions a = appBarActionsOf(room);
        // The six flags are packed into one string in a fixed order, with "-" for off, so a single
        // comparison covers the bar. "T--GIg" reads as timer, group call, group info, and a title
        // tap that opens group info.
        QString got;
        got += a.timerBadge ? u'T' : u'-';
        got += a.callButtons ? u'C' : u'-';
        got += a.chatMenu ? u'M' : u'-';
        got += a.groupCall ? u'G' : u'-';
        got += a.groupInfo ? u'I' : u'-';
        got += a.titleTap == AppBarActions::TitleTap::groupInfo     ? u'g'
               : a.titleTap == AppBarActions::TitleTap::peerProfile ? u'p'
                                                                    : u'-';
        QCOMPARE(got, bar);
        // Entries are compared only where the bar offers the chat menu, that is where the third
        // letter is M.
        if (a.chatMenu) {
            QVERIFY(chatMenuEntries(room) == menu);
        }
    }

    void placeholder() {
        ChatRoom r = direct();
        QVERIFY(showsEmptyPlaceholder(r, true));
        QVERIFY(!showsEmptyPlaceholder(r, false));
        r.lastSeq = 3;  // all hidden or still loading
        QVERIFY(!showsEmptyPlaceholder(r, true));
        // These three rooms are as empty as the first one, but none of them lets the user write,
        // so no placeholder appears.
        QVERIFY(!showsEmptyPlaceholder(withBlocked(direct(), BlockedBy::them), true));
        QVERIFY(!showsEmptyPlaceholder(direct(peer(true, false)), true));
        QVERIFY(!showsEmptyPlaceholder(group(ChatKind::group, std::nullopt), true));
    }

    // The steps share one selection and depend on their order: fifty fill it, the next is refused,
    // taking out c7 frees a place, and c51 then gets it.
    void selectionLimit() {
        MessageSelection s;
        for (int i = 1; i <= 50; ++i) {
            const std::string id = "c" + std::to_string(i);
            QCOMPARE(s.toggle(msg(id.c_str(), 2, at(1, 9), i)), SelectToggle::added);
        }
        QCOMPARE(s.toggle(msg("c51", 2, at(1, 9), 51)), SelectToggle::full);
        QCOMPARE(s.size(), 50);
        QCOMPARE(s.toggle(msg("c7", 2, at(1, 9), 7)), SelectToggle::removed);
        QCOMPARE(s.toggle(msg("c51", 2, at(1, 9), 51)), SelectToggle::added);
        // Not selectable: unsent, deleted, events.
        QCOMPARE(s.toggle(msg("p", 1, at(1, 9), std::nullopt)), SelectToggle::notSelectable);
        // A fresh selection is used here and below, so the limit cannot be the cause of the
        // refusal.
        ChatMessage gone = msg("g", 2, at(1, 9), 99);
        gone.deleted = true;
        QCOMPARE(MessageSelection().toggle(gone), SelectToggle::notSelectable);
        QCOMPARE(MessageSelection().toggle(msg("e", 2, at(1, 9), 98, MessageKind::system)),
                 SelectToggle::notSelectable);
        // A selected message that got deleted leaves on prune and is not counted before.
        ChatMessage c1 = msg("c1", 2, at(1, 9), 1);
        const ChatMessage c2 = msg("c2", 2, at(1, 9), 2);
        c1.deleted = true;
        // The selection learns of a deletion only from the messages handed in. c1 is still held
        // but skipped, and the other selected ids are absent from this list, which leaves c2.
        QCOMPARE(s.selectedMessages({c1, c2}).size(), size_t(1));
        // Pruning is what really removes c1; before it the id is still held. Membership is asked
        // by clientId.
        s.prune({c1, c2});
        QVERIFY(!s.contains(u"c1"_s));
        QVERIFY(s.contains(u"c2"_s));
    }

    void pendingTimeAndSenderRuns() {
        // Three from one member, an event, a pending one created "before" the floor, a
        // message of the same member after midnight.
        const std::vector<ChatMessage> window{
            msg("a", 2, at(3, 9), 1), msg("b", 2, at(3, 10), 2), msg("c", 2, at(3, 11), 3),
            msg("d", 9, at(3, 12), 4), msg("e", 9, at(3, 13), 5, MessageKind::system),
            msg("f", 9, at(3, 14), 6), msg("g", 9, at(4, 1), 7),
            // unsent, stamped by a clock that was behind: groups at the floor (day 4)
            msg("h", kMe, at(2, 8), std::nullopt), msg("i", 9, at(4, 2), std::nullopt)};
        // The floor is the time of g, the newest message with a sequence number. If pending ones
        // counted, i at 2:00 would raise it.
        QCOMPARE(floorTimeOf(window), std::optional(at(4, 1)));
        // A pending message shows the later of its own time and the floor: h moves from day 2 up
        // to day 4, 1:00, while i is already later and keeps 2:00. Numbered messages such as a
        // keep their time even below the floor, and with no floor nothing is moved.
        QCOMPARE(pendingDisplayTime(window[7], floorTimeOf(window)), at(4, 1));
        QCOMPARE(pendingDisplayTime(window[8], floorTimeOf(window)), at(4, 2));
        QCOMPARE(pendingDisplayTime(window[0], floorTimeOf(window)), at(3, 9));
        QCOMPARE(pendingDisplayTime(window[7], std::nullopt), at(2, 8));

        ChatRoom g = group(ChatKind::group, MemberRole::member);
        // The member at index 1 has id 2, the sender of a, b and c, so this name should turn up in
        // the first row's sender.
        g.members[1].displayName = u"Bat"_s;
        MessageRowContext context{&g, kMe, nullptr, std::nullopt};
        const auto rows = buildMessageRows(window, context);
        QString senders;
        QString days;
        // One letter per row, in window order, so a mismatch points straight at the message.
        for (const MessageRow& r : rows) {
            senders += r.showSender ? u'S' : u'-';
            days += r.dayBreak ? u'D' : u'-';
        }
        // a opens a run; d another sender; f after an event; g after midnight; h is mine;
        // i after my message.
        QCOMPARE(senders, u"S--S-SS-S"_s);
        QCOMPARE(days, u"D-----D--"_s);  // the pending h stays on day 4
        QCOMPARE(rows[0].sender->displayName, std::optional(u"Bat"_s));
        QVERIFY(!rows[3].sender);  // no member record: no avatar, the name falls back
        QCOMPARE(rows[4].kind, MessageRowKind::systemLine);

        // In a channel the same window shows no sender at all, not even where a run begins.
        ChatRoom channel = group(ChatKind::channel, MemberRole::member);
        MessageRowContext inChannel{&channel, kMe, nullptr, std::nullopt};
        for (const MessageRow& r : buildMessageRows(window, inChannel)) {
            QVERIFY(!r.showSender);
        }
    }

    void readFlag() {
        ChatRoom d = direct();
        // Own messages up to and including sequence 2 count as read. So a at 1 is read and b at 3
        // is not, while c at 2 is within range but came from the peer.
        d.peerLastReadSeq = 2;
        const std::vector<ChatMessage> window{msg("a", kMe, at(3, 9), 1),
                                              msg("b", kMe, at(3, 9), 3), msg("c", 2, at(3, 9), 2)};
        // Rows follow the order of the window and are not sorted by sequence: 3 stands before 2
        // here, and the indexes below rely on that.
        const auto rows = buildMessageRows(window, MessageRowContext{&d, kMe, nullptr, {}});
        QVERIFY(rows[0].read);
        QVERIFY(!rows[1].read);
        QVERIFY(!rows[2].read);  // not mine
    }

    // The changes are meant to be applied in order: removals by old position, then insertions by
    // new position, then updates by new position. For "ab" to "xAy", removing 1 leaves "a",
    // inserting at 0 and 2 gives "xay", and the update falls on 1.
    void diff_data() {
        QTest::addColumn<QString>("before");  // one letter per clientId; upper case = changed
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("changes");  // "r0+1 i2+3 u4+1", or "reset"
        QTest::newRow("same") << u"abc"_s << u"abc"_s << u""_s;
        QTest::newRow("appended") << u"abc"_s << u"abcd"_s << u"i3+1"_s;
        // Neighbouring rows are joined into one range, so loading an older page costs one
        // insertion.
        QTest::newRow("older page prepended") << u"cd"_s << u"abcd"_s << u"i0+2"_s;
        QTest::newRow("one changed") << u"abc"_s << u"aBc"_s << u"u1+1"_s;
        QTest::newRow("removed in the middle") << u"abcd"_s << u"ad"_s << u"r1+2"_s;
        QTest::newRow("removed and appended") << u"abc"_s << u"bcd"_s << u"r0+1 i2+1"_s;
        // There is no move operation; when rows that stay change their order, the whole list is
        // reset.
        QTest::newRow("reordered") << u"abc"_s << u"acb"_s << u"reset"_s;
        QTest::newRow("everything") << u"ab"_s << u"xAy"_s << u"r1+1 i0+1 i2+1 u1+1"_s;
    }
    void diff() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, changes);
        // The lower-cased letter is the identity and upper case sets highlighted, so "b" and "B"
        // are the same message with different content, which calls for an update and not a
        // replacement.
        auto rowsOf = [](const QString& letters) {
            std::vector<MessageRow> rows;
            for (const QChar c : letters) {
                MessageRow r;
                r.message.clientId = QString(c.toLower());
                r.highlighted = c.isUpper();
                rows.push_back(r);
            }
            return rows;
        };
        const RowDiff d = diffRows(rowsOf(before), rowsOf(after));
        QString got;
        // Any changes listed beside a reset would be appended after it and fail the comparison, so
        // a reset must come with an empty list.
        if (d.reset) {
            got = u"reset"_s;
        }
        for (const RowChange& c : d.changes) {
            if (!got.isEmpty()) {
                got += u' ';
            }
            got += c.op == RowChange::Op::remove   ? u'r'
                   : c.op == RowChange::Op::insert ? u'i'
                                                   : u'u';
            got += QString::number(c.first) + u'+' + QString::number(c.count);
        }
        QCOMPARE(got, changes);
    }
};

// Supplies main with a QCoreApplication only, so the test runs without a display. The moc output
// is included after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstRoomLogic)
#include "tst_room_logic.moc"
