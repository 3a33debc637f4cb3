// The calls REST client and the call frames against the dev server over TLS and the chat
// socket, and two controllers (with fake media) calling each other through it.
#include "call_fakes.h"
#include "call_world.h"
#include "features/calls/controller/call_controller.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>

using namespace orbelin;
using namespace orbelin::test;
using calls::CallPhase;

namespace {

// A controller of one device over the real REST client and chat socket.
struct Endpoint {
    // The last port is a default-built RoomPeerLookup, so the tests name the peer themselves when
    // they start a call.
    Endpoint(CallDevice& device, core::Clock& clock)
        : controller(calls::CallControllerPorts{*device.calls, *device.transport, media, ui,
                                                calls::RoomPeerLookup()},
                     device.userId, clock) {}
    // media and ui stand before controller, so they are built before it takes them and are
    // destroyed after it. With another order the controller would be given fakes that do not exist
    // yet.
    FakeMedia media;
    FakeSystemUi ui;
    calls::CallController controller;
};

}  // namespace

// Every test builds its own CallWorld first and its devices after it, so calls and changed
// settings do not carry over, and the devices are destroyed before the world they talk to.
class TestCallsBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one call from ringing to hang-up. The callee has two devices, because the difference
    // between the answering device and the other one shows only then.
    void ringingAnsweredAndRingStopGoToTheRightDevices() {
        CallWorld w;
        CallDevice ann(w.dev, w.clock, w.ann);
        CallDevice bat1(w.dev, w.clock, w.bat);
        CallDevice bat2(w.dev, w.clock, w.bat);
        const calls::CallResponse started =
            await(ann.calls->startCall(w.roomId, calls::CallKind::video));
        QCOMPARE(started.call.state, calls::CallState::ringing);
        QCOMPARE(started.call.kind, calls::CallKind::video);
        QCOMPARE(started.call.callerId, w.ann);
        QVERIFY(started.ice && !started.ice->relayOnly);
        QVERIFY(bat1.waitFor("call.ringing") && bat2.waitFor("call.ringing"));
        // Checked after both callee devices have their frame, so the server has sent the ringing
        // out by now and a stray copy had its chance to show.
        QVERIFY(!ann.frameTypes().contains(QStringLiteral("call.ringing")));

        const calls::CallResponse answered = await(bat1.calls->answerCall(started.call.id));
        QCOMPARE(answered.call.state, calls::CallState::active);
        QVERIFY(answered.call.answeredAt);
        QVERIFY(ann.waitFor("call.answered"));
        QVERIFY(bat2.waitFor("call.ring_stop"));
        // One more frame may already have followed the ring_stop, so the last two places are
        // looked at: in [ringing, ring_stop] it is the last, in [ringing, ring_stop, other] it is
        // at size - 2 = 1.
        const Json stop = bat2.frames.back()["type"] == "call.ring_stop"
                              ? bat2.frames.back()
                              : bat2.frames[bat2.frames.size() - 2];
        QCOMPARE(stop["call"]["reason"], "answered_elsewhere");
        QVERIFY(!bat1.frameTypes().contains(QStringLiteral("call.ring_stop")));

        // A second answer is refused; a stranger cannot see the call.
        const core::ApiError again =
            apiErrorOf([&] { await(bat2.calls->answerCall(started.call.id)); });
        QCOMPARE(again.code(), QStringLiteral("CALL_STATE"));
        const qint64 eve = w.server().auth().createUser(
            {QStringLiteral("eve@example.com"), QStringLiteral("Eve"), {}, {}});
        CallDevice stranger(w.dev, w.clock, eve);
        // The stranger gets the same code as for an unknown id, so the answer does not reveal that
        // the call exists.
        QCOMPARE(apiErrorOf([&] { await(stranger.calls->getCall(started.call.id)); }).code(),
                 QStringLiteral("CALL_NOT_FOUND"));
        // Busy while in a call.
        const qint64 room = w.server().chats().openDirect(eve, w.bat);
        // The callee is the busy one: Bat is in the answered call with Ann, while Eve has no call
        // and a direct room of her own with him, so nothing else can refuse her.
        QCOMPARE(apiErrorOf([&] {
                     await(stranger.calls->startCall(room, calls::CallKind::voice));
                 }).code(),
                 QStringLiteral("BUSY"));

        // Hanging up an answered call gives hangup; the same request on a call still ringing gives
        // cancelled, as declineCancelAndIceSettings checks.
        const calls::CallRecord ended = await(ann.calls->hangUpCall(started.call.id));
        QCOMPARE(ended.endReason, calls::CallEndReason::hangup);
        QVERIFY(bat1.waitFor("call.ended") && bat2.waitFor("call.ended"));
    }

    void signalsOnlyBetweenTheTwoParties() {
        CallWorld w;
        CallDevice ann(w.dev, w.clock, w.ann);
        CallDevice bat1(w.dev, w.clock, w.bat);
        CallDevice bat2(w.dev, w.clock, w.bat);
        const QString id = await(ann.calls->startCall(w.roomId, calls::CallKind::voice)).call.id;
        await(bat1.calls->answerCall(id));
        // The payload is the same for all names. The server passes it between the parties, and the
        // checks tell frames apart by the signal field.
        const auto signal = [&](const char* name) {
            return Json{{"type", "call.signal"},
                        {"callId", id.toStdString()},
                        {"signal", name},
                        {"payload", {{"type", "offer"}, {"sdp", "v=0"}}}};
        };
        QVERIFY(ann.transport->sendFrame(signal("offer")));
        QVERIFY(bat1.waitFor("call.signal"));
        QVERIFY(bat1.transport->sendFrame(signal("answer")));
        QVERIFY(ann.waitFor("call.signal"));
        QCOMPARE(ann.frames.back()["signal"], "answer");
        // bat2 belongs to the callee but did not answer, so signals go to the answering device and
        // not to the whole user.
        QCOMPARE(bat2.frameTypes().count(QStringLiteral("call.signal")), 0);

        w.backend().dropSignals(1);  // a lost frame
        QVERIFY(ann.transport->sendFrame(signal("ice")));
        QVERIFY(ann.transport->sendFrame(signal("renegotiate")));
        // The count includes the offer from above: offer is 1, the dropped ice adds nothing,
        // renegotiate is 2. Had ice come through, it would have been the second frame.
        QVERIFY(bat1.waitFor("call.signal", 2));
        QCOMPARE(bat1.frames.back()["signal"], "renegotiate");
    }

    void declineCancelAndIceSettings() {
        CallWorld w;
        CallDevice ann(w.dev, w.clock, w.ann);
        CallDevice bat(w.dev, w.clock, w.bat);
        QString id = await(ann.calls->startCall(w.roomId, calls::CallKind::voice)).call.id;
        QCOMPARE(await(bat.calls->declineCall(id)).endReason, calls::CallEndReason::declined);
        QVERIFY(ann.waitFor("call.ended"));
        // The declined call is over by now, so a new one can start in the same room without a BUSY
        // refusal.
        id = await(ann.calls->startCall(w.roomId, calls::CallKind::voice)).call.id;
        QCOMPARE(await(ann.calls->hangUpCall(id)).endReason, calls::CallEndReason::cancelled);

        // The settings are changed on the running server, and the next startCall already gets them
        // in its answer.
        w.backend().config().policy = QStringLiteral("relay");
        w.backend().config().turnUrls = {QStringLiteral("turn:127.0.0.1:3478?transport=udp")};
        w.backend().config().turnSecret = QStringLiteral("dev-turn-secret");
        const calls::CallResponse relay =
            await(ann.calls->startCall(w.roomId, calls::CallKind::voice));
        QVERIFY(relay.ice && relay.ice->relayOnly);
        QVERIFY(relay.ice->username.endsWith(QStringLiteral(":%1").arg(w.ann)));
        // The credential is the Base64 of an HMAC-SHA1 over the whole username, keyed with the
        // TURN secret. Qt's hash takes the message first and the key second; swapped, the values
        // would not match.
        QCOMPARE(relay.ice->credential.toLatin1(),
                 QMessageAuthenticationCode::hash(relay.ice->username.toUtf8(), "dev-turn-secret",
                                                  QCryptographicHash::Sha1)
                     .toBase64());
        await(ann.calls->hangUpCall(relay.call.id));

        // The relay policy and TURN settings above still stand, so this also shows that iceNull
        // wins over them. The call itself starts all the same, so callers must cope with an empty
        // ice.
        w.backend().config().iceNull = true;
        const calls::CallResponse none =
            await(ann.calls->startCall(w.roomId, calls::CallKind::voice));
        QVERIFY(!none.ice);
        await(ann.calls->hangUpCall(none.call.id));

        // Comes after the other starts, because from here on startCall is refused.
        w.backend().config().available = false;
        const core::ApiError off =
            apiErrorOf([&] { await(ann.calls->startCall(w.roomId, calls::CallKind::voice)); });
        QCOMPARE(calls::callProblemFromError(std::make_exception_ptr(off)),
                 calls::CallProblem::unavailable);
        // A hostile id never leaves its path segment.
        QCOMPARE(apiErrorOf([&] { await(ann.calls->getCall(QStringLiteral("../me"))); }).code(),
                 QStringLiteral("CALL_NOT_FOUND"));
    }

    // A party whose sockets stay gone for the limit has left the call: the server ends it as
    // failed and tells the other party. A socket back within the limit keeps the call.
    void activeCallEndsWhenAPartysSocketsStayGone() {
        CallWorld w;
        w.server().clock().set(1'000'000);
        const auto advance = [&](qint64 ms) {
            w.server().clock().advance(ms);
        };
        // The limit is counted on the server's clock, which the test moves by hand, not on the
        // devices' clock w.clock.
        constexpr qint64 limit = devserver::CallBackend::kPartyGoneLimitMs;
        CallDevice ann(w.dev, w.clock, w.ann);
        auto bat = std::make_unique<CallDevice>(w.dev, w.clock, w.bat);
        const QString id = await(ann.calls->startCall(w.roomId, calls::CallKind::voice)).call.id;
        await(bat->calls->answerCall(id));
        // The server must have noticed the lost socket before the clock moves. Otherwise the
        // absence would begin after the jump and the sums below would be wrong.
        const auto batGone = [&] {
            return w.server().events().socketCount(w.bat) == 0;
        };

        bat->connection->pause();
        QVERIFY(pumpUntil(batGone));
        // Gone for limit - 1, back online, then 1 ms more: the full limit has passed since the
        // socket went, yet nothing is ended because the socket returned in time.
        advance(limit - 1);
        bat->connection->resume();
        QVERIFY(pumpUntil([&] { return bat->transport->isOnline(); }));
        advance(1);
        QCOMPARE(w.backend().endAbandoned(), 0);

        // A new absence counts from zero: at limit - 1 nothing ends, and at exactly the limit the
        // call does.
        bat.reset();
        QVERIFY(pumpUntil(batGone));
        advance(limit - 1);
        QCOMPARE(w.backend().endAbandoned(), 0);
        advance(1);
        QVERIFY(ann.waitFor("call.ended"));  // the server's own timer
        QCOMPARE(ann.frames.back()["call"]["endReason"], "FAILED");
        QCOMPARE(w.backend().find(id)->state, QStringLiteral("ENDED"));
    }

    void twoControllersCallEachOther() {
        CallWorld w;
        CallDevice annDevice(w.dev, w.clock, w.ann);
        CallDevice batDevice(w.dev, w.clock, w.bat);
        Endpoint ann(annDevice, w.clock);
        // Held by pointer so that the controller can go mid-call while batDevice, with its client
        // and socket, lives on.
        auto bat = std::make_unique<Endpoint>(batDevice, w.clock);
        // Started without waiting for the result, as the event loop has to run for both
        // controllers in turn.
        const auto start = startTask(ann.controller.startOutgoingCall(
            calls::CallKind::video, calls::CallPeer{w.bat}, w.roomId));
        QVERIFY(pumpUntil([&] { return bat->controller.phase() == CallPhase::incoming; }));
        QVERIFY(pumpUntil([&] { return start->done; }));
        QCOMPARE(bat->controller.peer()->id, w.ann);
        const auto answer = startTask(bat->controller.answer());
        QVERIFY(pumpUntil([&] { return answer->done; }));
        QVERIFY(pumpUntil([&] { return ann.controller.phase() == CallPhase::connecting; }));
        // The offer crosses the server and the callee answers it.
        QVERIFY(pumpUntil(
            [&] { return ann.media.last()->ops.contains(QStringLiteral("remote answer a")); }));
        // Needs no wait: the caller can hold the answer only once the callee has taken the offer.
        QVERIFY(bat->media.last()->ops.contains(QStringLiteral("remote offer o1")));
        ann.media.last()->fireCandidate("candidate:1 1 udp 1 127.0.0.1 9 typ host");
        QVERIFY(pumpUntil([&] {
            return bat->media.last()->ops.contains(
                QStringLiteral("candidate candidate:1 1 udp 1 127.0.0.1 9 typ host"));
        }));
        // The fakes have no real link, so the test reports it as connected on both sides. The
        // phase changes within the call, without the event loop.
        ann.media.last()->fireState(calls::CallLink::connected);
        bat->media.last()->fireState(calls::CallLink::connected);
        QCOMPARE(ann.controller.phase(), CallPhase::active);
        QCOMPARE(bat->controller.phase(), CallPhase::active);
        QVERIFY(annDevice.connection->isHeldByCall());

        // Disposing one side mid-call hangs up at the server; the other sees the end.
        bat.reset();
        QVERIFY(pumpUntil([&] { return ann.controller.phase() == CallPhase::ended; }));
        QCOMPARE(ann.controller.endReason(), calls::CallEndReason::hangup);
        for (const devserver::ServerCall& call : w.backend().calls()) {
            QCOMPARE(call.state, QStringLiteral("ENDED"));
        }
        // The connection is held from the call's active phase and must be let go at its end, also
        // when the other side ended it.
        QVERIFY(!annDevice.connection->isHeldByCall());
    }
};

// Runs without a GUI application, so widgets cannot be created in these tests.
QTEST_GUILESS_MAIN(TestCallsBackend)
#include "tst_calls_backend.moc"
