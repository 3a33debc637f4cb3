// Call payloads of pushes and the system call UI: parsers, routing to the controller, the
// inbox before the router exists, cancelled calls and the calls reopened at start.
#include "call_rig.h"
#include "features/calls/call_kit/call_push.h"
#include "features/calls/call_kit/call_push_router.h"

using namespace orbelin;
using namespace orbelin::test;
using calls::CallPush;
using calls::GroupCallPush;

namespace {

// Stands in for the system call UI. A test fills entries to say which calls the system lists and
// reads ended to see which ids it was told to close. entries is read when activeCalls() runs, so
// it may be set before route() or later, just before a payload.
class FakeCallKit final : public calls::CallKitPort {
public:
    std::vector<calls::SystemCallEntry> entries;
    QStringList ended;
    QCoro::Task<std::vector<calls::SystemCallEntry>> activeCalls() override {
        std::vector<calls::SystemCallEntry> copy = entries;  // co_return would move the member
        co_return copy;
    }
    QCoro::Task<void> endCall(QString id) override {
        ended.append(id);
        co_return;
    }
    QCoro::Task<void> openFullScreenSettings() override { co_return; }
};

// The ids agree with the ringing call that PushRig sets up: c1 from user 2. roomId is text while
// callerId is a number, so one payload covers both forms of an id.
Json callPush(const char* callId = "c1") {
    return Json{{"type", "call"}, {"callId", callId}, {"roomId", "7"},
                {"callerId", 2},  {"callerName", ""}, {"kind", "VIDEO"}};
}

// Builds the push again with the button the user pressed in the system UI. extra is merged last,
// so a key it shares with the push or the flags wins.
Json action(const char* name, Json extra = Json::object()) {
    Json data = callPush();
    data["coldStartCallKit"] = true;
    data["nativeAction"] = name;
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        data[it.key()] = it.value();
    }
    return data;
}

// Holds a ringing call c1 from user 2 to kMe, which a "get c1" request can find.
struct PushRig : CallRig {
    PushRig() {
        api.callerId = 2;
        api.calleeId = kMe;
        api.call = api.makeCall(QStringLiteral("c1"), "RINGING");
    }
    // Kept apart from the constructor because building the router already takes a held push from
    // the inbox and reopens listed system calls. Whatever a test wants found at start must be in
    // place before this call.
    void route() { router = std::make_unique<calls::CallPushRouter>(c(), events, kit, &inbox); }
    calls::CallKitEvents events;
    FakeCallKit kit;
    calls::CallPushInbox inbox;
    // Declared last so that it is destroyed first: the router detaches from the inbox when it
    // goes, so the inbox must still exist then.
    std::unique_ptr<calls::CallPushRouter> router;
};

}  // namespace

class TestCallPush : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsers() {
        const std::optional<CallPush> push = CallPush::fromData(callPush());
        QVERIFY(push);
        QCOMPARE(push->roomId, 7);
        QCOMPARE(push->caller.id, 2);
        QCOMPARE(push->caller.displayName, QString());  // an empty text is kept
        QVERIFY(!push->caller.avatarUrl);
        QCOMPARE(push->kind, CallKind::video);
        // One bad field refuses the whole push: an empty id, a room that is not a number, or the
        // type of another push.
        QVERIFY(!CallPush::fromData(with(callPush(), "callId", "")));
        QVERIFY(!CallPush::fromData(with(callPush(), "roomId", "seven")));
        QVERIFY(!CallPush::fromData(with(callPush(), "type", "group_call")));

        const Json group{{"type", "group_call"},
                         {"callId", "g1"},
                         {"roomId", 3},
                         {"callerId", "9"},
                         {"callerName", "Team"}};
        // In a group push callerName is the name of the group, not of the person who started the
        // call, so starterName stays empty here. The text id "9" is read as the number 9.
        const std::optional<GroupCallPush> g = GroupCallPush::fromData(group);
        QVERIFY(g);
        QCOMPARE(g->starterId, 9);
        QCOMPARE(g->groupName, QStringLiteral("Team"));
        QVERIFY(!g->starterName);
        QCOMPARE(calls::callCancelId(Json{{"type", "call_cancel"}, {"callId", "c1"}}),
                 QStringLiteral("c1"));
        QVERIFY(!calls::callCancelId(Json{{"type", "call_cancel"}, {"callId", ""}}));
    }

    void pushOpensTheCallById() {
        PushRig rig;
        rig.route();
        rig.router->handle(callPush());
        QCOMPARE(rig.c().phase(), CallPhase::incoming);
        // The push itself is not taken as the state of the call: the controller asks the server
        // for it, and exactly once.
        QCOMPARE(rig.api.count(QStringLiteral("get c1")), 1);
    }

    void systemUiActions() {
        PushRig rig;
        rig.route();
        // No push came before this one, so a single accept payload has to both open the call and
        // answer it.
        rig.router->handle(action("accept"));
        QVERIFY(rig.api.log.contains(QStringLiteral("answer c1")));
        rig.link()->fireState(CallLink::connected);
        // The payload carries the wanted state and is not a toggle: muted=false on an unmuted call
        // changes nothing, where a toggle would mute it.
        rig.router->handle(action("mute", Json{{"muted", false}}));  // already unmuted
        QVERIFY(!rig.c().muted());
        rig.router->handle(action("mute", Json{{"muted", true}}));
        QVERIFY(rig.c().muted());
        rig.router->handle(action("end"));
        QCOMPARE(rig.c().endReason(), CallEndReason::hangup);

        // Needs a rig of its own, since the first call has ended and decline applies to one that
        // still rings.
        PushRig decline;
        decline.route();
        decline.router->handle(action("decline"));
        QVERIFY(decline.api.log.contains(QStringLiteral("decline c1")));
    }

    void cancelledCalls() {
        // Two spellings of the reason lead to the same problem, while a timeout ends the call with
        // no problem to show.
        const std::vector<std::pair<const char*, std::optional<CallProblem>>> reasons = {
            {"answered_elsewhere", CallProblem::answeredElsewhere},
            {"answered", CallProblem::answeredElsewhere},
            {"timeout", std::nullopt}};
        for (const auto& [reason, problem] : reasons) {
            PushRig rig;
            rig.route();
            rig.ringIncoming();
            rig.router->handle(Json{{"type", "call_cancel"}, {"callId", "c1"}, {"reason", reason}});
            QCOMPARE(rig.c().phase(), CallPhase::ended);
            QVERIFY(rig.c().problem() == problem);
            QVERIFY(!rig.c().endReason());
            // The controller's own call ends without the router asking the system UI to close an
            // entry.
            QVERIFY(rig.kit.ended.isEmpty());
        }
        PushRig active;  // an active call goes on
        active.route();
        active.activeIncoming();
        active.router->handle(Json{{"type", "call_cancel"}, {"callId", "c1"}});
        QCOMPARE(active.c().phase(), CallPhase::active);

        PushRig unknown;  // not mine: the system entry ends unless accepted there
        unknown.route();
        unknown.kit.entries = {{QStringLiteral("c8"), {}, {}, true, {}}};
        unknown.router->handle(Json{{"type", "call_cancel"}, {"callId", "c9"}});
        unknown.router->handle(Json{{"type", "call_cancel"}, {"callId", "c8"}});
        // c9 is not listed by the system at all and is still ended; c8 is listed with its flag set
        // to true and is left alone.
        QCOMPARE(unknown.kit.ended, QStringList{QStringLiteral("c9")});
    }

    void inboxHoldsATapUntilTheRouterAttaches() {
        PushRig rig;
        rig.inbox.deliver(callPush("c0"));
        rig.inbox.deliver(callPush());  // a newer one replaces it
        QVERIFY(rig.inbox.holds());
        rig.route();
        QVERIFY(!rig.inbox.holds());
        // The inbox has one slot: c1 pushed c0 out, so attaching fetches c1 once and never asks
        // for c0.
        QCOMPARE(rig.api.count(QStringLiteral("get c1")), 1);
        QCOMPARE(rig.api.count(QStringLiteral("get c0")), 0);
        QCOMPARE(rig.c().phase(), CallPhase::incoming);
        rig.router.reset();
        rig.inbox.deliver(callPush());
        QVERIFY(rig.inbox.holds());  // detached again
    }

    void activeSystemCallsReopenAtStart() {
        PushRig rig;
        // c1 is marked true and names its peer, so it is answered without a tap and shown as
        // "Bat". g1 is marked false and belongs to a group, and no request is made for it.
        rig.kit.entries = {{QStringLiteral("c1"),
                            QStringLiteral("Bat"),
                            {},
                            true,
                            {{QStringLiteral("peerId"), QStringLiteral("2")}}},
                           {QStringLiteral("g1"),
                            {},
                            {},
                            false,
                            {{QStringLiteral("group"), QStringLiteral("1")}}}};
        rig.route();
        QVERIFY(rig.api.log.contains(QStringLiteral("answer c1")));
        QCOMPARE(rig.c().peer()->displayName, QStringLiteral("Bat"));
        QCOMPARE(rig.api.count(QStringLiteral("get g1")), 0);

        CallRig desktop;  // the desktop bindings: nothing listed, nothing happens
        calls::CallKitEvents events;
        calls::DesktopCallKitPort port;
        // The inbox pointer may be null; payloads then arrive through the events signal.
        calls::CallPushRouter router(desktop.c(), events, port, nullptr);
        QCOMPARE(desktop.c().phase(), CallPhase::idle);
        QVERIFY(desktop.api.log.isEmpty());
        // Events of the system call UI come through too.
        Q_EMIT events.payload(callPush());
        QCOMPARE(desktop.api.count(QStringLiteral("get c1")), 1);
    }

private:
    // Takes the payload by value, so the caller's object keeps its old field.
    static Json with(Json data, const char* key, Json value) {
        data[key] = std::move(value);
        return data;
    }
};

QTEST_GUILESS_MAIN(TestCallPush)
#include "tst_call_push.moc"
