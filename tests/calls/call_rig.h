/*
 * Drives a CallController by hand over fake ports. The helpers set who calls whom in the fake API,
 * then start a call or push frames in through the fake transport, and fire link states straight on
 * the fake link. The JSON in api.call is shared between steps: what one helper stores there, a
 * later one edits and sends again.
 */
#pragma once

#include "call_fakes.h"
#include "core/base/clock.h"
#include "features/calls/controller/call_controller.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

namespace orbelin::test {

using calls::CallController;
using calls::CallEndReason;
using calls::CallLink;
using calls::CallPhase;
using calls::CallProblem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A controller for user 1 over fake ports, on virtual time.
struct CallRig {
    static constexpr qint64 kMe = 1;

    CallRig() { make(); }
    void make() {
        // The new controller is built before the old one is destroyed, and the fakes and the clock
        // keep what they hold.
        controller = std::make_unique<CallController>(
            calls::CallControllerPorts{api, transport, media, ui, calls::RoomPeerLookup(),
                                       &screens},
            kMe, clock);
    }

    CallController& c() { return *controller; }
    FakePeerLink* link() { return media.last(); }

    void startOutgoing(CallKind kind = CallKind::voice) {
        api.callerId = kMe;
        api.calleeId = 2;
        running = startTask(c().startOutgoingCall(kind, calls::CallPeer{2}, 7));
    }
    Json callFrame(const char* type, const char* state) const {
        Json call = api.makeCall(QStringLiteral("c1"), state);
        return Json{{"type", type}, {"call", call}};
    }
    // A call from user 2 rings here.
    void ringIncoming(CallKind kind = CallKind::voice) {
        api.callerId = 2;
        api.calleeId = kMe;
        api.call = api.makeCall(QStringLiteral("c1"), "RINGING", kind);
        transport.deliver(Json{{"type", "call.ringing"}, {"call", api.call}});
    }
    void deliverAnswered() {
        // Needs a call already stored in api.call; its other fields go out unchanged.
        api.call["state"] = "ACTIVE";
        transport.deliver(Json{{"type", "call.answered"}, {"call", api.call}});
    }
    void signal(const char* name, Json payload, const char* callId = "c1") {
        transport.deliver(Json{{"type", "call.signal"},
                               {"callId", callId},
                               {"signal", name},
                               {"payload", std::move(payload)}});
    }
    // Outgoing, answered and connected.
    void activeOutgoing(CallKind kind = CallKind::voice) {
        startOutgoing(kind);
        deliverAnswered();
        link()->fireState(CallLink::connected);
    }
    void activeIncoming() {
        ringIncoming();
        // The next line uses the link at once, so answer() must have had it made when startTask
        // returns.
        startTask(c().answer());
        link()->fireState(CallLink::connected);
    }
    void advance(milliseconds by) { clock.advance(by); }

    core::VirtualClock clock;
    FakeCallsPort api;
    FakeTransport transport;
    FakeMedia media;
    FakeSystemUi ui;
    FakeScreens screens;
    // Declared after the fakes and the clock, so it is destroyed before what it refers to.
    std::unique_ptr<CallController> controller;
    std::shared_ptr<Running<void>> running;
};

}  // namespace orbelin::test
