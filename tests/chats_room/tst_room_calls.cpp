/*
 * Covers what a chat room offers about calls: the direct and group call buttons, the live call
 * banner, the "call again" action on a past call, and the flag that signals a call under way. A
 * room, a port and an active flag go into view functions, which return what is shown and whether
 * it is enabled. The port is a fake whose fields play the call controllers and live calls, and
 * which records the calls it is asked to start. Hidden and disabled are separate outcomes
 * throughout: a call under way disables an action but leaves it in view.
 */
#include "features/calls/call_active_flag.h"
#include "features/chats/room/calls/room_call_port.h"
#include "room_calls_fake.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace Qt::StringLiterals;

namespace {

// groupRoom uses this id and the tests file live calls in the fake port under it, so the two meet;
// direct rooms have id 10.
constexpr qint64 kRoom = 20;

// The peer's id 2 and name "Bob" are compared again in callAgain, so changing them here breaks
// that test.
ChatRoom directRoom(bool deletedPeer = false, std::optional<BlockedBy> blocked = std::nullopt) {
    ChatRoom r;
    r.id = 10;
    r.kind = ChatKind::direct;
    PeerUser p{2};
    p.displayName = u"Bob"_s;
    p.deleted = deletedPeer;
    r.peer = p;
    r.blocked = blocked;
    return r;
}

// A user outside the group is a room with myRole left unset, not a special role value.
ChatRoom groupRoom(ChatKind kind = ChatKind::group, bool member = true) {
    ChatRoom r;
    r.id = kRoom;
    r.kind = kind;
    if (member) {
        r.myRole = MemberRole::member;
    }
    return r;
}

// With the default limit of 6, five participants leave one place and six fill the call. The id
// "g1" is what the tests use to mark the call as the user's own.
LiveGroupCall liveCall(int participants, int max = 6) {
    return {u"g1"_s, calls::CallKind::video, participants, max};
}

// The event carries its kind as text, which callAgainOf has to turn into a CallKind.
CallEvent callEvent(const QString& kind = u"VOICE"_s) {
    CallEvent e;
    e.id = u"c1"_s;
    e.kind = kind;
    return e;
}

}  // namespace

// The macro must stand at global scope, so the type is named in full; it lets ChatRoom be a table
// column.
Q_DECLARE_METATYPE(orbelin::chats::ChatRoom)

class TstRoomCalls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first set(false) emits nothing, which shows that a new flag starts as false. The spy's
    // count adds up: one for the change to true, with its repeat silent, and a second for the
    // change back.
    void flagNotifiesOnlyOnChange() {
        calls::CallActiveFlag flag;
        QSignalSpy spy(&flag, &calls::CallActiveFlag::changed);
        flag.set(false);
        QCOMPARE(spy.count(), 0);
        flag.set(true);
        flag.set(true);
        QCOMPARE(spy.count(), 1);
        QVERIFY(flag.value());
        flag.set(false);
        QCOMPARE(spy.count(), 2);
    }

    void directButtons_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<bool>("controller");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("enabled");
        // This row is the baseline; the others each alter one input, so a failure names the
        // condition that was lost.
        QTest::newRow("callable") << directRoom() << true << false << true;
        QTest::newRow("a call under way") << directRoom() << true << true << false;
        QTest::newRow("no call controller") << directRoom() << false << false << false;
        QTest::newRow("peer deleted") << directRoom(true) << true << false << false;
        QTest::newRow("blocked by me")
            << directRoom(false, BlockedBy::me) << true << false << false;
        QTest::newRow("blocked by them")
            << directRoom(false, BlockedBy::them) << true << false << false;
    }
    void directButtons() {
        QFETCH(ChatRoom, room);
        QFETCH(bool, controller);
        QFETCH(bool, active);
        QFETCH(bool, enabled);
        test::FakeRoomCallPort port;
        port.direct = controller;
        QCOMPARE(directCallButtonsEnabled(room, &port, active), enabled);
        // A missing port must be tolerated in any room. Passing false for the active call leaves
        // the null port as the reason the callable row is disabled.
        QVERIFY(!directCallButtonsEnabled(room, nullptr, false));
    }

    void groupButtons_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<bool>("controller");
        QTest::addColumn<int>("participants");  // -1: no live call
        QTest::addColumn<bool>("active");
        // The enum travels as an int, so it needs no metatype of its own; a failure prints the
        // number.
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("enabled");
        using S = GroupCallButtonsView::Shown;
        QTest::newRow("no live call")
            << groupRoom() << true << -1 << false << int(S::start) << true;
        QTest::newRow("start while a call is under way")
            << groupRoom() << true << -1 << true << int(S::start) << false;
        QTest::newRow("live call with room")
            << groupRoom() << true << 5 << false << int(S::join) << true;
        QTest::newRow("live call, one-to-one call under way")
            << groupRoom() << true << 5 << true << int(S::join) << false;
        // A full call still shows the join button, only disabled, and does not fall back to start.
        QTest::newRow("live call full")
            << groupRoom() << true << 6 << false << int(S::join) << false;
        QTest::newRow("no group call controller")
            << groupRoom() << false << -1 << false << int(S::none) << false;
        // A live call exists here, so it is the missing membership alone that hides the buttons.
        QTest::newRow("no longer a member")
            << groupRoom(ChatKind::group, false) << true << 2 << false << int(S::none) << false;
        QTest::newRow("channel") << groupRoom(ChatKind::channel) << true << -1 << false
                                 << int(S::none) << false;
    }
    void groupButtons() {
        QFETCH(ChatRoom, room);
        QFETCH(bool, controller);
        QFETCH(int, participants);
        QFETCH(bool, active);
        QFETCH(int, shown);
        QFETCH(bool, enabled);
        test::FakeRoomCallPort port;
        port.groups = controller;
        // A value of -1 leaves the port without a live call; 0 would still register one.
        if (participants >= 0) {
            port.live[kRoom] = liveCall(participants);
        }
        const GroupCallButtonsView v = groupCallButtonsOf(room, &port, active);
        QCOMPARE(int(v.shown), shown);
        QCOMPARE(v.enabled, enabled);
        // The joining code needs to know which call to enter, so the join view must carry the live
        // call. In other states v.live is not read.
        if (v.shown == GroupCallButtonsView::Shown::join) {
            QCOMPARE(v.live->callId, u"g1"_s);
        }
    }

    void banner_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<int>("participants");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("full");
        using A = GroupCallBannerView::Action;
        QTest::newRow("no live call") << groupRoom() << -1 << false << false << false << false
                                      << int(A::none) << false << false;
        QTest::newRow("join") << groupRoom() << 5 << false << false << false << true << int(A::join)
                              << true << false;
        // Only the action is disabled by a call elsewhere; the banner itself stays.
        QTest::newRow("join disabled during a call")
            << groupRoom() << 5 << false << false << true << true << int(A::join) << false << false;
        // At 6 of 6 the action disappears and the full flag takes its place, unlike the group
        // button, which stays as a disabled join.
        QTest::newRow("full") << groupRoom() << 6 << false << false << false << true << int(A::none)
                              << false << true;
        QTest::newRow("mine, screen shown")
            << groupRoom() << 3 << true << false << true << true << int(A::none) << false << false;
        // The user already holds a place, so neither the limit nor the active call blocks the way
        // back, and full is reported as false even at 6 of 6.
        QTest::newRow("mine, screen hidden, even when full")
            << groupRoom() << 6 << true << true << true << true << int(A::returnToCall) << true
            << false;
        QTest::newRow("channel never") << groupRoom(ChatKind::channel) << 2 << false << false
                                       << false << false << int(A::none) << false << false;
        QTest::newRow("left group") << groupRoom(ChatKind::group, false) << 2 << false << false
                                    << false << false << int(A::none) << false << false;
    }
    void banner() {
        QFETCH(ChatRoom, room);
        QFETCH(int, participants);
        QFETCH(bool, mine);
        QFETCH(bool, hidden);
        QFETCH(bool, active);
        QFETCH(bool, shown);
        QFETCH(int, action);
        QFETCH(bool, enabled);
        QFETCH(bool, full);
        test::FakeRoomCallPort port;
        if (participants >= 0) {
            port.live[kRoom] = liveCall(participants);
        }
        // Ownership is set by id: myCall has to equal the callId from liveCall for the banner to
        // count as the user's own.
        if (mine) {
            port.myCall = u"g1"_s;
        }
        port.screenHidden = hidden;
        const GroupCallBannerView v = groupCallBannerOf(room, &port, active);
        QCOMPARE(v.shown, shown);
        QCOMPARE(int(v.action), action);
        QCOMPARE(v.actionEnabled, enabled);
        QCOMPARE(v.full, full);
        // There is no column for this: a banner that is not shown must not claim the call as the
        // user's own.
        QCOMPARE(v.mine, shown && mine);
    }

    // A call under way only disables the action, while a deleted or blocking peer, lost membership
    // or a live call in the group hides it. In the last case the buttons and banner offer joining
    // instead.
    void callAgain_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<bool>("liveInRoom");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("direct") << directRoom() << false << false << true << true;
        QTest::newRow("direct during a call") << directRoom() << false << true << true << false;
        QTest::newRow("direct, peer deleted")
            << directRoom(true) << false << false << false << false;
        QTest::newRow("direct, blocked")
            << directRoom(false, BlockedBy::them) << false << false << false << false;
        QTest::newRow("group") << groupRoom() << false << false << true << true;
        QTest::newRow("group with a live call") << groupRoom() << true << false << false << false;
        QTest::newRow("group, not a member")
            << groupRoom(ChatKind::group, false) << false << false << false << false;
    }
    void callAgain() {
        QFETCH(ChatRoom, room);
        QFETCH(bool, liveInRoom);
        QFETCH(bool, active);
        QFETCH(bool, shown);
        QFETCH(bool, enabled);
        test::FakeRoomCallPort port;
        if (liveInRoom) {
            port.live[kRoom] = liveCall(2);
        }
        const CallAgainView v = callAgainOf(room, callEvent(u"VIDEO"_s), &port, active);
        QCOMPARE(v.shown, shown);
        QCOMPARE(v.enabled, enabled);
        // The kind is compared in hidden rows too, so it must be filled in whatever the room's
        // state.
        QCOMPARE(v.kind, calls::CallKind::video);
        QVERIFY(!callAgainOf(room, callEvent(), nullptr, false).shown);
        // Starting is tried only in enabled rows. runCallAgain takes the port by reference, so
        // unlike the view function it needs one to exist.
        if (enabled) {
            runCallAgain(room, callEvent(u"VIDEO"_s), port);
            QCOMPARE(port.started.size(), size_t(1));
            QCOMPARE(port.started[0].kind, calls::CallKind::video);
            QCOMPARE(port.started[0].roomId, room.id);
            // groupRoom sets no peer, so reading the peer is limited to direct rooms.
            if (room.kind == ChatKind::direct) {
                // The peer handed to the controller is the one shown, never "deleted".
                QCOMPARE(port.started[0].peer->id, qint64(2));
                QCOMPARE(port.started[0].peer->displayName, std::optional(u"Bob"_s));
                QVERIFY(!port.started[0].peer->deleted);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstRoomCalls)
#include "tst_room_calls.moc"
