// The call controller on virtual time over fake ports: how calls end, the timers, the
// negotiation flags, early signals, stale attempts, calls opened by id and system UI events.
#include "call_rig.h"
#include "features/auth/controller/sign_out_hooks.h"
#include "features/calls/call_sign_out_hook.h"
#include "features/calls/link/media_capture.h"

using namespace orbelin;
using namespace orbelin::test;
using core::ApiError;
using core::ApiErrorKind;

namespace {

// An HTTP error as the server would cause it. An empty code stands for an error known by its
// status alone, as with 429 and 500 below.
ApiError coded(int status, const char* code) {
    return ApiError(ApiErrorKind::http, status, QString::fromLatin1(code));
}

// One way for a call to end and what must be left afterwards. An empty reason or problem is a
// check too: the controller must then report none.
struct EndCase {
    const char* name;
    std::function<void(CallRig&)> run;
    std::optional<CallEndReason> reason;
    std::optional<CallProblem> problem;
    QStringList requests;  // background requests the server must have seen
};

}  // namespace

// Each test builds its own rig. The fakes finish at once, so a result can be checked on the line
// after startTask. To stop in the middle, a test puts a request's name in api.held or sets a gate
// on the media or link, and lets it go later, with an error if wanted.
class TestCallController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void howACallEnds() {
        const std::vector<EndCase> cases = {
            {"hang up while outgoing",
             [](CallRig& r) {
                 // The same hangUp() gives three reasons in the first three rows, depending on the
                 // phase: cancelled while outgoing, declined while incoming, hangup while active.
                 r.startOutgoing();
                 r.c().hangUp();
             },
             CallEndReason::cancelled,
             std::nullopt,
             {QStringLiteral("hangup c1")}},
            {"hang up while incoming",
             [](CallRig& r) {
                 r.ringIncoming();
                 r.c().hangUp();
             },
             CallEndReason::declined,
             std::nullopt,
             {QStringLiteral("hangup c1")}},
            {"hang up while active",
             [](CallRig& r) {
                 r.activeOutgoing();
                 r.c().hangUp();
             },
             CallEndReason::hangup,
             std::nullopt,
             {QStringLiteral("hangup c1")}},
            {"decline",
             [](CallRig& r) {
                 // Ends with the same reason as hanging up while it rings, but the server gets
                 // "decline" instead of "hangup".
                 r.ringIncoming();
                 startTask(r.c().decline());
             },
             CallEndReason::declined,
             std::nullopt,
             {QStringLiteral("decline c1")}},
            {"busy when starting",
             [](CallRig& r) {
                 // The server refused to create the call, so there is no id to hang up; the empty
                 // request list checks that none is tried.
                 r.api.fail(QStringLiteral("start"), coded(409, "BUSY"));
                 r.startOutgoing();
             },
             CallEndReason::busy,
             CallProblem::busy,
             {}},
            {"rate limited when starting",
             [](CallRig& r) {
                 // Only a problem is set and no end reason, unlike the busy row above, which has
                 // both.
                 r.api.fail(QStringLiteral("start"), coded(429, ""));
                 r.startOutgoing();
             },
             std::nullopt,
             CallProblem::tooMany,
             {}},
            {"microphone refused",
             [](CallRig& r) {
                 r.media.failWith = std::make_exception_ptr(calls::MediaPermissionDenied());
                 r.startOutgoing();
             },
             std::nullopt,
             CallProblem::permission,
             {}},
            {"media failed when answering",
             [](CallRig& r) {
                 r.ringIncoming();
                 // Set after the ring, so that only the answer meets it. The server has not been
                 // told of an answer yet, so the call is declined and not hung up.
                 r.media.failWith = std::make_exception_ptr(calls::MediaCaptureTimeout());
                 startTask(r.c().answer());
             },
             CallEndReason::declined,
             CallProblem::media,
             {QStringLiteral("decline c1")}},
            {"no ice settings",
             [](CallRig& r) {
                 // The call exists at the server by the time the settings turn out to be unusable,
                 // so it has to be hung up there.
                 r.api.ice = nullptr;
                 r.startOutgoing();
             },
             std::nullopt,
             CallProblem::unavailable,
             {QStringLiteral("hangup c1")}},
            {"peer connection not created",
             [](CallRig& r) {
                 // Here too the call was created before the failure, so a hang-up must follow. The
                 // problem is the general one, not the media problem of a failed capture.
                 r.media.failCreate = true;
                 r.startOutgoing();
             },
             std::nullopt,
             CallProblem::failed,
             {QStringLiteral("hangup c1")}},
            {"connect time-out",
             [](CallRig& r) {
                 r.startOutgoing();
                 // The call is answered, but the link never reports that it is connected, so 60 s
                 // in the connecting phase end it.
                 r.deliverAnswered();
                 r.advance(seconds(60));
             },
             CallEndReason::failed,
             CallProblem::failed,
             {QStringLiteral("hangup c1")}},
            {"socket not back within 10 s when answering",
             [](CallRig& r) {
                 r.ringIncoming();
                 // The answer waits for the socket. After 10 s it gives up, and as no answer was
                 // sent, the server gets a decline.
                 r.transport.setOnline(false);
                 startTask(r.c().answer());
                 r.advance(seconds(10));
             },
             std::nullopt,
             CallProblem::network,
             {QStringLiteral("decline c1")}},
            {"answer refused after my other device answered",
             [](CallRig& r) {
                 r.ringIncoming();
                 // The answer is held so that the frame from the other device comes first and the
                 // refusal second. With that order the refusal can be explained to the user.
                 r.api.held.insert(QStringLiteral("answer"));
                 startTask(r.c().answer());
                 r.deliverAnswered();
                 r.api.release(QStringLiteral("answer"), coded(409, "CALL_STATE"));
             },
             std::nullopt,
             CallProblem::answeredElsewhere,
             {}},
            {"answer refused without that frame",
             [](CallRig& r) {
                 r.ringIncoming();
                 // The same refusal, but nothing has told the controller who answered, so the call
                 // ends without a reason or a problem.
                 r.api.fail(QStringLiteral("answer"), coded(409, "CALL_STATE"));
                 startTask(r.c().answer());
             },
             std::nullopt,
             std::nullopt,
             {}},
            {"answer of a vanished call",
             [](CallRig& r) {
                 r.ringIncoming();
                 // A call the server no longer knows ends just as quietly, and nothing is sent for
                 // it.
                 r.api.fail(QStringLiteral("answer"), coded(404, "CALL_NOT_FOUND"));
                 startTask(r.c().answer());
             },
             std::nullopt,
             std::nullopt,
             {}},
            {"answer failed otherwise",
             [](CallRig& r) {
                 r.ringIncoming();
                 // This error does not say that the call is over, so it is reported as failed and
                 // hung up at the server.
                 r.api.fail(QStringLiteral("answer"), coded(500, ""));
                 startTask(r.c().answer());
             },
             std::nullopt,
             CallProblem::failed,
             {QStringLiteral("hangup c1")}},
            {"answered on my other device while ringing",
             [](CallRig& r) {
                 r.ringIncoming();
                 // The same frame moves an outgoing call on to connecting. For an incoming call
                 // that was not answered here, it means that another device took it.
                 r.deliverAnswered();
             },
             std::nullopt,
             CallProblem::answeredElsewhere,
             {}},
            {"ring stop, answered elsewhere",
             [](CallRig& r) {
                 r.ringIncoming();
                 r.transport.deliver(
                     Json{{"type", "call.ring_stop"},
                          {"call", {{"id", "c1"}, {"reason", "answered_elsewhere"}}}});
             },
             std::nullopt,
             CallProblem::answeredElsewhere,
             {}},
            {"ring stop without a reason",
             [](CallRig& r) {
                 // The reason in this frame is optional; without one the ringing just stops and no
                 // problem is shown.
                 r.ringIncoming();
                 r.transport.deliver(Json{{"type", "call.ring_stop"}, {"call", {{"id", "c1"}}}});
             },
             std::nullopt,
             std::nullopt,
             {}},
            {"media lost mid-call",
             [](CallRig& r) {
                 r.activeOutgoing();
                 // Losing the call's own media ends the call. The loss of a shared screen does
                 // not, as the share test shows.
                 r.link()->fireMediaLost(calls::MediaLoss::call);
             },
             std::nullopt,
             CallProblem::media,
             {QStringLiteral("hangup c1")}},
            {"media lost while the callee connects",
             [](CallRig& r) {
                 r.ringIncoming();
                 // The answer has gone through before the media is lost, so the server gets a
                 // hang-up where a failure before the answer gives a decline.
                 startTask(r.c().answer());
                 r.link()->fireMediaLost(calls::MediaLoss::call);
             },
             std::nullopt,
             CallProblem::media,
             {QStringLiteral("hangup c1")}},
            {"ended by the server",
             [](CallRig& r) {
                 r.activeOutgoing();
                 Json frame = r.callFrame("call.ended", "ENDED");
                 // The reason is the server's, even though the call was active here. No hang-up
                 // goes back for a call the server has ended.
                 frame["call"]["endReason"] = "MISSED";
                 r.transport.deliver(frame);
             },
             CallEndReason::missed,
             std::nullopt,
             {}},
        };
        for (const EndCase& row : cases) {
            CallRig rig;
            // Runs the row's steps; the checks below are then the same for all rows, with the
            // row's name in the message.
            row.run(rig);
            const QByteArray name(row.name);
            QVERIFY2(rig.c().phase() == CallPhase::ended, name);
            QVERIFY2(rig.c().endReason() == row.reason, name);
            QVERIFY2(rig.c().problem() == row.problem, name);
            for (const QString& request : row.requests) {
                QVERIFY2(rig.api.log.contains(request), name + ": " + request.toUtf8());
            }
            // An empty list also means that no hang-up may have been sent, which the loop above
            // could not notice.
            if (row.requests.isEmpty()) {
                QVERIFY2(!rig.api.log.contains(QStringLiteral("hangup c1")), name);
            }
            // Ending lets the socket go and closes the link.
            QVERIFY2(!rig.c().socketHeld(), name);
            // A link that was opened must be closed however the call ended, or it would keep the
            // capture running.
            QVERIFY2(rig.media.closes == rig.media.opened, name);
        }
    }

    // The caller asks the server about a call that still rings at 50 s and again 10 s later. The
    // steps of 49, 1, 9 and 1 s stop just before and at both moments. The first check finds it
    // ringing and lets it go on; the second ends it as missed.
    void ringCheckAt50Then10Then60() {
        CallRig rig;
        rig.startOutgoing();
        rig.advance(seconds(49));
        QCOMPARE(rig.api.count(QStringLiteral("get c1")), 0);
        rig.advance(seconds(1));
        QCOMPARE(rig.api.count(QStringLiteral("get c1")), 1);
        QCOMPARE(rig.c().phase(), CallPhase::outgoing);
        rig.advance(seconds(9));
        QCOMPARE(rig.api.count(QStringLiteral("get c1")), 1);
        rig.advance(seconds(1));
        QCOMPARE(rig.api.count(QStringLiteral("get c1")), 2);
        QCOMPARE(rig.c().phase(), CallPhase::ended);
        QCOMPARE(rig.c().endReason(), CallEndReason::missed);
        QVERIFY(rig.api.log.contains(QStringLiteral("hangup c1")));

        CallRig incoming;  // an unanswered incoming call is missed but not hung up
        incoming.ringIncoming();
        incoming.advance(seconds(60));
        QCOMPARE(incoming.c().endReason(), CallEndReason::missed);
        QVERIFY(!incoming.api.log.contains(QStringLiteral("hangup c1")));
    }

    void ringCheckFindsTheAnswerThatWasLost() {
        CallRig rig;
        rig.startOutgoing();
        // Only the server's copy changes and no frame is delivered, so the check at 50 s is the
        // first to learn of the answer. It then has to do what the frame would have done, first
        // offer included.
        rig.api.call["state"] = "ACTIVE";  // "call.answered" never came
        rig.advance(seconds(50));
        QCOMPARE(rig.c().phase(), CallPhase::connecting);
        QCOMPARE(rig.transport.signalNames(), QStringList{QStringLiteral("offer")});
    }

    // The ended screen stays for 4 s, or 10 s with accessible navigation. The steps end at 3.999
    // s, 4 s and 10 s after the hang-up.
    void backToIdleAfter4sOr10s() {
        for (const bool accessible : {false, true}) {
            CallRig rig;
            rig.c().setAccessibleNavigation(accessible);
            rig.activeOutgoing();
            rig.c().hangUp();
            rig.advance(seconds(4) - milliseconds(1));
            QCOMPARE(rig.c().phase(), CallPhase::ended);
            QVERIFY(rig.c().call().has_value());  // the ended screen shows it
            rig.advance(milliseconds(1));
            // At 4 s exactly one of the two runs is idle: the one without accessible navigation.
            // The other has to wait for the next step.
            QCOMPARE(rig.c().phase() == CallPhase::idle, !accessible);
            rig.advance(seconds(6));
            QCOMPARE(rig.c().phase(), CallPhase::idle);
            // Going idle clears what the ended screen showed, so nothing of the old call is left
            // for the next one.
            QVERIFY(!rig.c().call() && !rig.c().peer() && !rig.c().endReason());
        }
    }

    void startingAgainDuringTheEndedScreen() {
        CallRig rig;
        rig.activeOutgoing();
        rig.c().hangUp();
        // A new id, so that the checks can tell the second call from the one still on the ended
        // screen.
        rig.api.nextId = QStringLiteral("c2");
        rig.startOutgoing();
        QCOMPARE(rig.c().phase(), CallPhase::outgoing);
        QCOMPARE(rig.c().call()->id, QStringLiteral("c2"));
        // Longer than the 4 s of the ended screen: a timer left from the first call would have set
        // the new one to idle by now.
        rig.advance(seconds(5));  // the old back-to-idle timer is gone
        QCOMPARE(rig.c().phase(), CallPhase::outgoing);
        // A start while a call is in progress does nothing.
        const std::uint64_t gen = rig.c().generation();
        rig.startOutgoing();
        // An unchanged generation shows that the second start did not begin a new attempt.
        QCOMPARE(rig.c().generation(), gen);
    }

    void hangUpWhileTheCallIsBeingCreated() {
        CallRig rig;
        // Keeps the call without an id while the user hangs up, so there is nothing yet to send a
        // hang-up for.
        rig.api.held.insert(QStringLiteral("start"));
        rig.startOutgoing();
        rig.c().hangUp();
        QCOMPARE(rig.c().phase(), CallPhase::ended);
        QCOMPARE(rig.c().endReason(), CallEndReason::cancelled);
        QVERIFY(!rig.api.log.contains(QStringLiteral("hangup c1")));
        // The server creates the call after all. The abandoned attempt must notice that it is over
        // and end that call, or it would ring on at the other side.
        rig.api.release(QStringLiteral("start"));
        QVERIFY(rig.running->done);
        QVERIFY(rig.api.log.contains(QStringLiteral("hangup c1")));  // the late call is ended
        QCOMPARE(rig.c().phase(), CallPhase::ended);
    }

    void callEndedWhileMediaOpens() {
        CallRig rig;
        rig.ringIncoming();
        // Holds the answer at the point where the media opens, so the end of the call overtakes
        // it.
        rig.media.openGate.emplace();
        startTask(rig.c().answer());
        rig.transport.deliver(rig.callFrame("call.ended", "ENDED"));
        rig.media.openGate->setValue();
        // The link arrives for a call that is over. It has to be closed at once, and the checks
        // below want neither an answer nor a decline nor a problem from it.
        QCOMPARE(rig.media.closes, 1);
        QVERIFY(!rig.api.log.contains(QStringLiteral("decline c1")));
        QVERIFY(!rig.api.log.contains(QStringLiteral("answer c1")));
        QVERIFY(!rig.c().problem());
    }

    void firstOfferWaitsForTheLink() {
        CallRig r;
        // The link is there while the start request is still held, so the media opens without
        // waiting for the server. That leaves time to set the gate on the link.
        r.api.held.insert(QStringLiteral("start"));
        r.startOutgoing();
        FakePeerLink* link = r.link();
        // Set before the start is released; otherwise createPeer would finish at once and there
        // would be no wait to test.
        link->createGate.emplace();
        r.api.release(QStringLiteral("start"));
        r.deliverAnswered();  // before createPeer finished
        QCOMPARE(r.c().phase(), CallPhase::connecting);
        QCOMPARE(r.transport.signalNames(), QStringList());
        // The answer came first and the link second. The offer is sent when both are there, and
        // only once.
        link->createGate->setValue();
        QCOMPARE(r.transport.signalNames(), QStringList{QStringLiteral("offer")});
    }

    void earlySignalsInOrder() {
        CallRig rig;
        rig.ringIncoming();
        // While the answer request is open the controller may not use the signals yet, so it has
        // to queue them.
        rig.api.held.insert(QStringLiteral("answer"));
        startTask(rig.c().answer());
        rig.signal("ice", Json{{"candidate", "x1"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
        rig.signal("ice", Json{{"candidate", "x2"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
        rig.signal("offer", Json{{"type", "offer"}, {"sdp", "o1"}});
        QCOMPARE(rig.c().queuedSignalCount(), 3);
        rig.api.release(QStringLiteral("answer"));
        rig.signal("ice", Json{{"candidate", "x3"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
        // The offer came last but is applied first, since candidates need a remote description. x1
        // and x2 keep their order, and x3, which came after the release, is applied directly after
        // the answer. mid(1) leaves out the link's first recorded step.
        QCOMPARE(rig.link()->ops.mid(1),
                 (QStringList{QStringLiteral("remote offer o1"), QStringLiteral("candidate x1"),
                              QStringLiteral("candidate x2"), QStringLiteral("answer"),
                              QStringLiteral("candidate x3")}));
        QCOMPARE(rig.transport.signalNames(), QStringList{QStringLiteral("answer")});
    }

    void signalsThatAreIgnored() {
        CallRig rig;
        rig.ringIncoming();
        // A signal for another call's id must not get into the queue of this one.
        rig.signal("offer", Json{{"sdp", "o"}}, "other");
        // The id and the kind are right, but the payload is a text where an object is needed, so
        // this is dropped too.
        rig.transport.deliver(Json{
            {"type", "call.signal"}, {"callId", "c1"}, {"signal", "ice"}, {"payload", "text"}});
        QCOMPARE(rig.c().queuedSignalCount(), 0);
        CallRig idle;
        idle.signal("offer", Json{{"sdp", "o"}});
        QCOMPARE(idle.c().queuedSignalCount(), 0);
        // Without a call there is nobody to send to: the controller returns false and the socket
        // sees nothing.
        QVERIFY(!idle.c().sendSignal(QStringLiteral("ice"), Json::object()));
        QVERIFY(idle.transport.sent.empty());
    }

    void earlySignalQueueIsCapped() {
        CallRig rig;
        rig.ringIncoming();
        rig.api.held.insert(QStringLiteral("answer"));
        startTask(rig.c().answer());
        rig.signal("offer", Json{{"type", "offer"}, {"sdp", "o1"}});
        // With the offer that makes 401 signals, more than the queue takes. The offer is first in,
        // so a queue that dropped its oldest entry would lose it and the call could not connect.
        for (int i = 0; i < 400; ++i) {
            rig.signal("ice", Json{{"candidate", "x"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
        }
        QCOMPARE(rig.c().queuedSignalCount(), CallController::kMaxQueuedSignals);
        rig.api.release(QStringLiteral("answer"));
        QCOMPARE(rig.link()->ops.count(QStringLiteral("remote offer o1")), 1);  // the offer stayed
        // One place is taken by the offer, so one candidate fewer than the limit gets through and
        // the rest are dropped.
        QCOMPARE(rig.link()->ops.count(QStringLiteral("candidate x")),
                 CallController::kMaxQueuedSignals - 1);
    }

    void staleSignalsDieQuietly() {
        CallRig rig;
        rig.activeIncoming();
        // Counted before the hang-up, because the call has already sent an answer of its own.
        const int answers = rig.transport.signalNames().count(QStringLiteral("answer"));
        rig.c().hangUp();
        rig.signal("offer", Json{{"type", "offer"}, {"sdp", "late"}});
        QCOMPARE(rig.c().queuedSignalCount(), 0);
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("answer")), answers);
    }

    // Only the caller makes offers, so both sides can never wait for each other's answer. Signals
    // that come from the wrong side for their kind are ignored in either role.
    void glareAndRolesOfSignals() {
        CallRig rig;
        rig.activeOutgoing();
        rig.signal("offer", Json{{"type", "offer"}, {"sdp", "theirs"}});
        rig.signal("restart", Json{{"type", "offer"}, {"sdp", "theirs"}});
        QVERIFY(!rig.link()->ops.join(QLatin1Char(',')).contains(QStringLiteral("theirs")));
        // Just the caller's own first offer: it has answered neither of the two it was sent.
        QCOMPARE(rig.transport.signalNames(), QStringList{QStringLiteral("offer")});

        CallRig callee;
        callee.activeIncoming();
        // The callee has made no offer that this could answer, and a request to renegotiate is for
        // the caller.
        callee.signal("answer", Json{{"type", "answer"}, {"sdp", "a"}});
        callee.signal("renegotiate", Json::object());
        QVERIFY(!callee.link()->ops.contains(QStringLiteral("ensureVideo")));
        QVERIFY(!callee.link()->ops.contains(QStringLiteral("remote answer a")));
    }

    // Restarts go out on every second pass, with passes 5 s apart: sent at 0 s, skipped at 5 s,
    // sent at 10 s, skipped at 15 s. The skipped pass gives the last restart time to work.
    void restartSkipRestartSkip() {
        CallRig rig;
        rig.activeOutgoing();
        rig.link()->fireState(CallLink::failed);
        QCOMPARE(rig.c().phase(), CallPhase::reconnecting);
        // The first pass after a failure is due at once but runs from a timer, so time has to be
        // moved by nothing for it to fire.
        rig.advance(milliseconds(0));
        const auto restarts = [&] {
            return rig.transport.signalNames().count(QStringLiteral("restart"));
        };
        QCOMPARE(restarts(), 1);
        rig.advance(seconds(5));
        QCOMPARE(restarts(), 1);  // skipped
        rig.advance(seconds(5));
        QCOMPARE(restarts(), 2);
        rig.advance(seconds(5));
        QCOMPARE(restarts(), 2);
        QCOMPARE(rig.link()->ops.count(QStringLiteral("offer restart")), 2);
        QCOMPARE(rig.link()->ops.count(QStringLiteral("setIce")), 2);  // fresh relay settings
        // Still not connected 60 s after the failure: the call ends.
        rig.advance(seconds(45));
        QCOMPARE(rig.c().endReason(), CallEndReason::failed);
    }

    void restartWhileOfflineWaitsForTheSocket() {
        CallRig rig;
        rig.activeOutgoing();
        rig.transport.setOnline(false);
        rig.link()->fireState(CallLink::disconnected);
        // The number so far, so that the next check sees only requests made while offline.
        const int gets = rig.api.count(QStringLiteral("get c1"));
        // After "disconnected" the test allows 5 s, where "failed" is acted on at once. The pass
        // does nothing without a socket, not even ask the server.
        rig.advance(seconds(5));
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("restart")), 0);
        QCOMPARE(rig.api.count(QStringLiteral("get c1")), gets);
        rig.transport.setOnline(true);  // a pass runs at once
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("restart")), 1);
        rig.link()->fireState(CallLink::connected);
        QCOMPARE(rig.c().phase(), CallPhase::active);
        // Longer than the time-out and than several restart passes: either timer, if left running,
        // would show here as an ended call or another phase.
        rig.advance(seconds(60));
        QCOMPARE(rig.c().phase(), CallPhase::active);  // time-out and restart timer cancelled
    }

    void restartPassWhileAReofferIsUnanswered() {
        CallRig rig;
        rig.activeOutgoing();
        // Makes the caller offer again. With the call's first offer that is two, and the second
        // has no answer yet.
        rig.signal("renegotiate", Json::object());
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("offer")), 2);
        rig.link()->fireState(CallLink::failed);
        // The pass is due but must hold back: a restart is an offer as well, and one is still
        // waiting for its answer.
        rig.advance(milliseconds(0));
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("restart")), 0);
        rig.signal("answer", Json{{"type", "answer"}, {"sdp", "a"}});
        rig.advance(seconds(5));
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("restart")), 1);
    }

    void reofferPendingGoesOutLater() {
        CallRig rig;
        rig.activeOutgoing();
        // Sets only the flag. setOnline() would also report the change, and the controller would
        // then know that it is offline before it tries to send.
        rig.transport.online = false;  // the send fails without a state change
        rig.signal("renegotiate", Json::object());
        // The link is prepared although the offer could not be sent, so only the sending is still
        // to be done.
        QVERIFY(rig.link()->ops.contains(QStringLiteral("ensureVideo")));
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("offer")), 1);
        // Gives the controller the real change of state that was held back above; the return of
        // the socket is what sends the pending offer.
        rig.transport.setOnline(false);
        rig.transport.setOnline(true);  // socket back: the pending re-offer goes out
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("offer")), 2);
        // A second renegotiation while the first is unanswered waits for the answer.
        rig.signal("renegotiate", Json::object());
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("offer")), 2);
        // The answer frees the way for the renegotiation that was waiting, which brings the third
        // offer.
        rig.signal("answer", Json{{"type", "answer"}, {"sdp", "a"}});
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("offer")), 3);
    }

    void candidatesGoOutOnlyForTheCurrentAttempt() {
        CallRig rig;
        rig.activeOutgoing();
        FakePeerLink* link = rig.link();
        link->fireCandidate("candidate:1");
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("ice")), 1);
        QCOMPARE(rig.transport.sent.back()["callId"], "c1");
        link->createGate.reset();
        rig.c().hangUp();
        // The pointer taken above is no longer valid after the hang-up, so the check asks the rig
        // for its link instead of firing another candidate on the old one.
        QVERIFY(!rig.link());  // closed and let go: nothing of it can reach the socket
        QCOMPARE(rig.transport.signalNames().count(QStringLiteral("ice")), 1);
    }

    void socketDroppedWhileRingingRecoversTheLostAnswer() {
        CallRig rig;
        rig.startOutgoing();
        rig.transport.setOnline(false);
        rig.api.call["state"] = "ACTIVE";  // answered while the socket was away
        // Lets the socket return first and the server's reply come afterwards, as it would on a
        // real network.
        rig.api.held.insert(QStringLiteral("get"));
        rig.transport.setOnline(true);
        rig.api.release(QStringLiteral("get"));
        QCOMPARE(rig.c().phase(), CallPhase::connecting);
        QCOMPARE(rig.transport.signalNames(), QStringList{QStringLiteral("offer")});

        CallRig ended;
        ended.ringIncoming();
        ended.transport.setOnline(false);
        // The end came while the socket was away, so no frame tells of it; state and reason have
        // to come from the fetched call.
        ended.api.call["state"] = "ENDED";
        ended.api.call["endReason"] = "CANCELLED";
        ended.transport.setOnline(true);
        QCOMPARE(ended.c().endReason(), CallEndReason::cancelled);
    }

    void mediaSettingsFollowTheCall() {
        CallRig voice;
        voice.startOutgoing(CallKind::voice);
        QVERIFY(!voice.c().speakerOn() && !voice.c().cameraOn());
        // Exactly one entry: the speaker is set once when the call starts, and to off for a voice
        // call.
        QCOMPARE(voice.media.speaker, std::vector<bool>{false});
        startTask(voice.c().toggleCamera());  // voice calls have no camera
        QVERIFY(!voice.c().cameraOn());
        startTask(voice.c().toggleMute());
        QVERIFY(voice.link()->ops.contains(QStringLiteral("mute 1")));

        CallRig video;
        video.activeOutgoing(CallKind::video);
        QVERIFY(video.c().speakerOn() && video.c().cameraOn());
        startTask(video.c().toggleCamera());
        QVERIFY(video.link()->ops.contains(QStringLiteral("camera 0")));
        startTask(video.c().switchCamera());  // camera off: nothing
        // Still the front camera: with the camera off the switch must not change the flag, or it
        // would no longer match the picture once the camera is on again.
        QVERIFY(video.c().frontCamera());
        startTask(video.c().toggleCamera());
        startTask(video.c().switchCamera());
        QVERIFY(!video.c().frontCamera());
        QVERIFY(video.link()->ops.contains(QStringLiteral("switchCamera")));
        startTask(video.c().toggleSpeaker());
        QCOMPARE(video.media.speaker.back(), false);
    }

    void systemUiEventsAndCallsOpenedById() {
        {  // accept of a call whose frame came already: answered without fetching it
            CallRig rig;
            rig.ringIncoming();
            // The call is already known from its frame, so accepting it needs no request to the
            // server except the answer.
            rig.ui.fire({calls::CallSystemUiEvent::Kind::accept, QStringLiteral("c1")});
            QCOMPARE(rig.api.count(QStringLiteral("get c1")), 0);
            QVERIFY(rig.api.log.contains(QStringLiteral("answer c1")));
            QCOMPARE(rig.c().phase(), CallPhase::connecting);
            QVERIFY(!rig.ui.ops.contains(QStringLiteral("showIncoming c1")));
        }
        {  // accept of an unseen call: fetched, shown, answered
            CallRig rig;
            // Makes the fetched call an incoming one: user 2 calls and this user is called.
            rig.api.callerId = 2;
            rig.api.calleeId = CallRig::kMe;
            rig.api.call = rig.api.makeCall(QStringLiteral("c1"), "RINGING");
            rig.ui.inApp = false;
            rig.ui.fire({calls::CallSystemUiEvent::Kind::accept, QStringLiteral("c1")});
            QCOMPARE(rig.api.count(QStringLiteral("get c1")), 1);
            // The user accepted it in the system UI, so it must not be made to ring there again.
            QVERIFY(!rig.ui.ops.contains(QStringLiteral("showIncoming c1")));
            QVERIFY(rig.api.log.contains(QStringLiteral("answer c1")));
        }
        {  // from the system UI for a call that no longer rings: ended there too
            CallRig rig;
            rig.api.callerId = 2;
            rig.api.calleeId = CallRig::kMe;
            rig.api.call = rig.api.makeCall(QStringLiteral("c1"), "ENDED");
            // The last argument says that the request came from the system UI. Something is still
            // shown there for this call, so it has to be told to end it, while the plain call
            // below leaves the system UI alone.
            startTask(rig.c().openById(QStringLiteral("c1"), false, false, std::nullopt, true));
            QVERIFY(rig.ui.ops.contains(QStringLiteral("end c1")));
            QCOMPARE(rig.c().phase(), CallPhase::idle);
            CallRig push;  // the same from a push does nothing
            push.api.call = rig.api.call;
            startTask(push.c().openById(QStringLiteral("c1")));
            QVERIFY(push.ui.ops.isEmpty());
        }
        {  // while another call is in progress
            CallRig rig;
            rig.activeOutgoing();
            // One call at a time: the other is ended in the system UI without being fetched, and
            // the current one goes on.
            startTask(rig.c().openById(QStringLiteral("c9"), true, false, std::nullopt, true));
            QVERIFY(rig.ui.ops.contains(QStringLiteral("end c9")));
            QCOMPARE(rig.api.count(QStringLiteral("get c9")), 0);
            // a decline of another call still reaches the server
            rig.ui.fire({calls::CallSystemUiEvent::Kind::decline, QStringLiteral("c9")});
            QVERIFY(rig.api.log.contains(QStringLiteral("decline c9")));
            QCOMPARE(rig.c().phase(), CallPhase::active);
        }
        {  // mute: applied once, the same value changes nothing
            CallRig rig;
            rig.activeOutgoing();
            int changes = 0;
            QObject::connect(&rig.c(), &CallController::changed, [&] { ++changes; });
            calls::CallSystemUiEvent mute{calls::CallSystemUiEvent::Kind::mute,
                                          QStringLiteral("c1")};
            mute.muted = true;
            rig.ui.fire(mute);
            // Lets a change signal that waits in the event loop arrive before it is counted.
            QCoreApplication::processEvents();
            QVERIFY(rig.c().muted());
            QCOMPARE(changes, 1);
            // The system UI may repeat a value it was just given. That must not reach the link or
            // the listeners again.
            rig.ui.fire(mute);
            QCoreApplication::processEvents();
            QCOMPARE(changes, 1);
            QCOMPARE(rig.link()->ops.count(QStringLiteral("mute 1")), 1);
            // group events are the group calls'
            calls::CallSystemUiEvent group{calls::CallSystemUiEvent::Kind::ended,
                                           QStringLiteral("c1")};
            // The same kind and the same id as the event that ends the call below; the flag alone
            // makes the controller leave it.
            group.group = true;
            rig.ui.fire(group);
            QCOMPARE(rig.c().phase(), CallPhase::active);
            rig.ui.fire({calls::CallSystemUiEvent::Kind::ended, QStringLiteral("c1")});
            QCOMPARE(rig.c().endReason(), CallEndReason::hangup);
        }
    }

    void systemUiRingsWhenTheAppHasNoPrompt() {
        CallRig rig;
        rig.ui.inApp = false;
        rig.ringIncoming();
        QVERIFY(rig.ui.ops.contains(QStringLiteral("showIncoming c1")));
        QVERIFY(rig.c().socketHeld());
        rig.c().hangUp();
        QVERIFY(rig.ui.ops.contains(QStringLiteral("end c1")));
        // The socket is held once when the call rings and let go once when it ends, so that holds
        // and releases stay even.
        QCOMPARE(rig.transport.holds, (std::vector<bool>{true, false}));
    }

    void disposingMidCallHangsUp() {
        CallRig rig;
        rig.activeOutgoing();
        FakePeerLink* link = rig.link();
        Q_UNUSED(link);
        // Destroys the controller while the rest of the rig lives on, so its last requests can
        // still be read from the log.
        rig.controller.reset();
        QVERIFY(rig.api.log.contains(QStringLiteral("hangup c1")));
        QCOMPARE(rig.media.closes, 1);
        QCOMPARE(rig.transport.holds.back(), false);
    }

    // The share flow over a fake link: which signals go out and what the link is asked.
    void screenShareStartsAcksAndStops() {
        // Collects the "screen" signals sent so far as JSON text. They are compared as text, so
        // the order of the keys counts: "on" stands before "ask".
        const auto screenSignals = [](const CallRig& rig) {
            QStringList out;
            for (const Json& f : rig.transport.sent) {
                if (f.value("signal", "") == "screen") {
                    out.append(QString::fromStdString(f["payload"].dump()));
                }
            }
            return out;
        };
        const calls::ScreenShareNotice notice;
        // Waits for the share to start and returns its result. The default is a picked source
        // "s1"; an empty id means that the user has picked none.
        const auto share = [&](CallRig& rig, std::optional<QString> id = QStringLiteral("s1")) {
            return await(rig.c().shareScreen(notice, std::move(id)));
        };
        {
            CallRig rig;  // video call: the camera's sender carries the screen, acked in time
            rig.activeOutgoing(CallKind::video);
            QVERIFY(rig.c().canShareScreen());
            QCOMPARE(share(rig, std::nullopt), calls::ScreenShareStart::notNow);  // needs a pick
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
            // Taken before the share, because a video call can reuse the camera's sender and must
            // not offer again.
            const int offers = rig.link()->offers;
            QCOMPARE(share(rig), calls::ScreenShareStart::shared);
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::mine);
            QVERIFY(rig.link()->ops.contains(QStringLiteral("screen s1")));
            QCOMPARE(rig.link()->offers, offers);  // no renegotiation
            QCOMPARE(screenSignals(rig), QStringList{QStringLiteral("{\"on\":true}")});
            // One second before the 5 s wait for an acknowledgement runs out. The 10 s after the
            // ack then show that the wait was cancelled.
            rig.advance(seconds(4));
            rig.signal("screen", Json{{"ack", true}});
            QVERIFY(rig.c().screenAcked());
            rig.advance(seconds(10));
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::mine);
            // Another source has closed, which does not concern the one being shared.
            Q_EMIT rig.screens.sourceClosed(QStringLiteral("other"));
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::mine);
            Q_EMIT rig.screens.sourceClosed(QStringLiteral("s1"));  // as if Stop was pressed
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
            QCOMPARE(screenSignals(rig).last(), QStringLiteral("{\"on\":false}"));
            QVERIFY(rig.link()->ops.contains(QStringLiteral("screen off")));
            QCOMPARE(rig.screens.released, 1);
        }
        {
            CallRig rig;  // the screen's capture failed: the share stops, the call goes on
            rig.activeOutgoing(CallKind::video);
            share(rig);
            rig.link()->fireMediaLost(calls::MediaLoss::screen);
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
            QCOMPARE(rig.c().phase(), CallPhase::active);
            QCOMPARE(screenSignals(rig).last(), QStringLiteral("{\"on\":false}"));
            QCOMPARE(rig.screens.released, 1);
            // The share is already off, so the late error must neither stop it twice nor be taken
            // for a loss of the call's media.
            rig.link()->fireMediaLost(calls::MediaLoss::screen);  // a late second error
            QCOMPARE(rig.c().phase(), CallPhase::active);
        }
        {
            CallRig rig;  // no acknowledgement: stopped after 5 s, the notice shows for 8 s
            rig.activeOutgoing(CallKind::video);
            share(rig);
            rig.advance(seconds(5));
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
            QVERIFY(rig.c().screenNotSeenNotice());
            rig.advance(seconds(8));
            QVERIFY(!rig.c().screenNotSeenNotice());
        }
        {
            CallRig rig;  // refused by the platform: nothing goes out
            rig.activeOutgoing(CallKind::video);
            rig.screens.allow = false;
            QCOMPARE(share(rig), calls::ScreenShareStart::refused);
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
            QVERIFY(screenSignals(rig).isEmpty());
            // Nothing was granted, so there is nothing to give back.
            QCOMPARE(rig.screens.released, 0);
        }
        {
            CallRig rig;  // a voice call's caller adds a sender and offers again
            rig.activeOutgoing(CallKind::voice);
            const int offers = rig.link()->offers;
            QCOMPARE(share(rig), calls::ScreenShareStart::shared);
            // A voice call has no video sender to reuse, so the caller needs one more offer, and
            // exactly one.
            QCOMPARE(rig.link()->offers, offers + 1);
            QCOMPARE(rig.transport.signalNames().last(), QStringLiteral("offer"));
        }
        {
            CallRig rig;  // a voice call's callee cannot offer: it asks for one
            rig.activeIncoming();
            QCOMPARE(share(rig), calls::ScreenShareStart::shared);
            QCOMPARE(rig.transport.signalNames().last(), QStringLiteral("renegotiate"));
            // Should such a request come back to the callee, it must not act on it, or both sides
            // could go on asking each other.
            rig.signal("renegotiate", Json::object());  // only the caller acts on it
            QVERIFY(!rig.link()->ops.contains(QStringLiteral("ensureVideo")));
        }
        {
            CallRig rig;  // both share at once: the caller's screen wins at the callee
            rig.activeIncoming();
            share(rig);
            // The callee gives way: its own capture stops, the caller's screen is taken as the
            // current one and acknowledged.
            rig.signal("screen", Json{{"on", true}});
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::peer);
            QVERIFY(rig.link()->ops.contains(QStringLiteral("screen off")));
            QCOMPARE(screenSignals(rig).last(), QStringLiteral("{\"ack\":true}"));
            // The wait for an acknowledgement of the callee's own share would end now; it must
            // have gone with that share.
            rig.advance(seconds(5));
            QVERIFY(!rig.c().screenNotSeenNotice());  // not my share any more
            rig.signal("screen", Json{{"on", false}});
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
        }
        {
            CallRig rig;  // ... and the caller keeps sharing
            rig.activeOutgoing(CallKind::video);
            share(rig);
            rig.signal("screen", Json{{"on", true}});
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::mine);
        }
        {
            CallRig rig;  // asked for my state while I share nothing
            rig.activeOutgoing(CallKind::video);
            rig.signal("screen", Json{{"on", true}, {"ask", true}});
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::peer);
            // The acknowledgement of their screen goes first, then the state they asked for, which
            // is off.
            QCOMPARE(screenSignals(rig), (QStringList{QStringLiteral("{\"ack\":true}"),
                                                      QStringLiteral("{\"on\":false}")}));
            QVERIFY(!rig.c().canShareScreen());  // not while the other side shares
        }
        {
            CallRig rig;  // the socket comes back: my state goes out again with "ask"
            rig.activeOutgoing(CallKind::video);
            share(rig);
            rig.transport.setOnline(false);
            // 3 of the 5 s are used up here. Without a new start of the wait, the 4 s after the
            // socket's return would make 7 and end the share; with it, the share ends at 5 s after
            // the return.
            rig.advance(seconds(3));
            rig.transport.setOnline(true);
            QCOMPARE(screenSignals(rig).last(), QStringLiteral("{\"on\":true,\"ask\":true}"));
            rig.advance(seconds(4));  // the ack wait started again
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::mine);
            rig.advance(seconds(1));
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
        }
        {
            CallRig rig;  // the call ends while sharing: the service is let go
            rig.activeOutgoing(CallKind::video);
            share(rig);
            rig.c().hangUp();
            QCOMPARE(rig.c().screenShare(), calls::ScreenShare::none);
            QCOMPARE(rig.screens.released, 1);
        }
    }

    void signOutHangsUpBeforeTheLogout() {
        CallRig rig;
        rig.activeIncoming();
        // Keeps the hang-up request open, so the test can see whether the hook waits for it.
        rig.api.held.insert(QStringLiteral("hangup"));
        auth::SignOutHooks hooks;
        calls::CallSignOutHook hook(hooks, rig.c());
        QCOMPARE(hooks.size(), 1u);
        // Runs the one registered hook as the sign-out would. The call ends on the screen at once,
        // but the hook's task stays open until the server has replied.
        const auto run = startTask(hooks.snapshot().front()());
        QCOMPARE(rig.c().phase(), CallPhase::ended);
        QVERIFY(!run->done);  // the logout waits for the hang-up to reach the server
        rig.api.release(QStringLiteral("hangup"));
        QVERIFY(run->done && !run->error);
        QVERIFY(rig.api.log.contains(QStringLiteral("hangup c1")));
    }
};

// Gives the tests a QCoreApplication without a window system; processEvents() above needs one.
QTEST_GUILESS_MAIN(TestCallController)
#include "tst_call_controller.moc"
