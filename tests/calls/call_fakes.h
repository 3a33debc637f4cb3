/*
 * Stands in for the ports around a call so that a test can drive it without network, devices or
 * system UI. Each fake keeps plain lists or counters of what it was asked and has fields or
 * methods to steer it. Gates built on OneShot hold a coroutine at a chosen point until the test
 * lets it go. FakeMedia creates the FakePeerLinks, hands them its failure flag and has them count
 * closes in its own counter, so it has to outlive them.
 */
#pragma once

// Fake ports of the call controller: the REST port with a scripted server, the chat
// socket, the media with peer links that record what they are asked, the system call UI.
#include "core/api/api_error.h"
#include "core/base/async/one_shot.h"
#include "core/base/json.h"
#include "core/base/state_error.h"
#include "features/calls/link/call_media.h"
#include "features/calls/link/call_peer_link.h"
#include "features/calls/net/calls_port.h"
#include "features/calls/screen/screen_share_service.h"
#include "features/calls/signal/call_signal_transport.h"
#include "features/calls/system/call_system_ui.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace orbelin::test {

using calls::CallKind;
using core::Json;

// A backend of one call: the ops change its state like the real one.
class FakeCallsPort final : public calls::CallsPort {
public:
    // One of the two has to be set: exchange() throws the error if there is one and otherwise
    // dereferences the value.
    struct Outcome {
        std::optional<Json> value;
        std::exception_ptr error;
    };

    qint64 callerId = 1;
    qint64 calleeId = 2;
    QString nextId = QStringLiteral("c1");
    Json call;  // the server's copy
    Json ice =
        Json{{"urls", Json::array()}, {"username", "u"}, {"credential", "p"}, {"policy", "all"}};
    QStringList log;  // "start", "get c1", ...
    // Requests of the ops listed here wait in `waiting` until release(), and this set is looked at
    // before `scripted`.
    std::set<QString> held;
    // One-time answers, used from the front; once they run out the op gets the default answer
    // again.
    std::map<QString, std::deque<Outcome>> scripted;
    std::map<QString, std::deque<core::OneShot<Outcome>>> waiting;

    Json makeCall(const QString& id, const char* state, CallKind kind = CallKind::voice) const {
        return Json{{"id", id.toStdString()},
                    {"roomId", 7},
                    {"callerId", callerId},
                    {"calleeId", calleeId},
                    {"kind", calls::callKindWire(kind)},
                    {"state", state},
                    {"endReason", nullptr}};
    }
    // Queues one failure for a later request of `op`. A held request doesn't take it: its error
    // comes through release().
    void fail(const QString& op, const core::ApiError& error) {
        scripted[op].push_back(Outcome{std::nullopt, std::make_exception_ptr(error)});
    }
    // Ends the oldest held request of `op` with the server's default answer or an error.
    void release(const QString& op, std::optional<core::ApiError> error = std::nullopt) {
        // A request of `op` must be waiting already, as front() needs an element. It is popped
        // before its value is set, so the queue no longer lists it when its coroutine goes on.
        auto shot = waiting[op].front();
        waiting[op].pop_front();
        if (error) {
            shot.setValue(Outcome{std::nullopt, std::make_exception_ptr(*error)});
        } else {
            // The default answer is made at release, not at the request, so the server's state
            // changes at this moment.
            shot.setValue(Outcome{defaultReply(op), nullptr});
        }
    }
    // Matches whole entries: count("get") doesn't include "get c1".
    int count(const QString& entry) const { return static_cast<int>(log.count(entry)); }

    QCoro::Task<calls::CallResponse> startCall(qint64, CallKind kind) override {
        // Kept for defaultReply(), which runs later than this call if the start is held.
        kind_ = kind;
        co_return calls::CallResponse::fromJson(co_await exchange(QStringLiteral("start"), {}));
    }
    QCoro::Task<calls::CallResponse> getCall(QString id) override {
        co_return calls::CallResponse::fromJson(co_await exchange(QStringLiteral("get"), id));
    }
    QCoro::Task<calls::CallResponse> answerCall(QString id) override {
        co_return calls::CallResponse::fromJson(co_await exchange(QStringLiteral("answer"), id));
    }
    QCoro::Task<calls::CallRecord> declineCall(QString id) override {
        co_return calls::CallRecord::fromEnvelope(co_await exchange(QStringLiteral("decline"), id));
    }
    QCoro::Task<calls::CallRecord> hangUpCall(QString id) override {
        co_return calls::CallRecord::fromEnvelope(co_await exchange(QStringLiteral("hangup"), id));
    }

private:
    Json defaultReply(const QString& op) {
        if (op == QLatin1String("start")) {
            call = makeCall(nextId, "RINGING", kind_);
        } else if (op == QLatin1String("answer")) {
            call["state"] = "ACTIVE";
        } else if (op == QLatin1String("decline")) {
            call["state"] = "ENDED";
            call["endReason"] = "DECLINED";
        } else if (op == QLatin1String("hangup")) {
            call["state"] = "ENDED";
            call["endReason"] = "HANGUP";
        }
        return Json{{"call", call}, {"ice", ice}};
    }
    // The op and id are taken by value because the coroutine may stay suspended longer than the
    // caller's strings live.
    QCoro::Task<Json> exchange(QString op, QString id) {
        // Logged before the answer is chosen, so held and failing requests are counted too.
        log.append(id.isEmpty() ? op : op + QLatin1Char(' ') + id);
        Outcome outcome;
        if (held.contains(op)) {
            core::OneShot<Outcome> shot;
            // The queued copy and the local one share their result: release() sets the copy, and
            // the co_await below goes on with that value.
            waiting[op].push_back(shot);
            outcome = co_await shot;
        } else if (!scripted[op].empty()) {
            outcome = scripted[op].front();
            scripted[op].pop_front();
        } else {
            outcome.value = defaultReply(op);
        }
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return *outcome.value;
    }

    CallKind kind_ = CallKind::voice;
};

// The screen capture port: prepare answers `allow`; release and prepare are counted.
class FakeScreens final : public calls::ScreenShareService {
public:
    bool allow = true;
    int prepared = 0;
    int released = 0;

    bool isSupported() const override { return true; }
    bool needsSourcePicker() const override { return true; }
    QCoro::Task<bool> prepare(calls::ScreenShareNotice) override {
        ++prepared;
        co_return allow;
    }
    QCoro::Task<void> release() override {
        ++released;
        co_return;
    }
    QCoro::Task<std::vector<calls::ScreenSource>> sources() override {
        co_return std::vector<calls::ScreenSource>{{QStringLiteral("screen:0"), {}, false, {}}};
    }
};

class FakeTransport final : public calls::CallSignalTransport {
public:
    bool online = true;
    // Holds just the frames accepted while online; a refused one leaves no entry.
    std::vector<Json> sent;
    std::vector<bool> holds;

    bool isOnline() const override { return online; }
    bool sendFrame(const Json& frame) override {
        if (!online) {
            return false;
        }
        sent.push_back(frame);
        return true;
    }
    void holdConnection(bool hold) override { holds.push_back(hold); }
    void setOnline(bool value) {
        // The flag is set before the signal so that a slot asking isOnline() sees the new state.
        // The signal goes out even if the value is the same as before.
        online = value;
        Q_EMIT stateChanged();
    }
    void deliver(const Json& frame) { Q_EMIT callFrame(frame); }
    // The signals sent so far, by name.
    QStringList signalNames() const {
        QStringList names;
        for (const Json& f : sent) {
            // The default "" lets a frame without a type be passed over. A frame of type
            // call.signal must carry a string in "signal".
            if (f.value("type", "") == "call.signal") {
                names.append(QString::fromStdString(f["signal"].get<std::string>()));
            }
        }
        return names;
    }
};

// Offers, remote descriptions and candidates need a peer, that is a finished createPeer() and no
// teardown() since. Other operations, such as muting or createAnswer(), go through without one.
class FakePeerLink final : public calls::CallPeerLink {
public:
    explicit FakePeerLink(bool video) : CallPeerLink(video) {}

    QStringList ops;
    bool failCreate = false;
    std::optional<core::OneShot<>> createGate;
    int offers = 0;
    // Points to the counter of the FakeMedia that opened the link, and stays null for a link made
    // without one.
    int* closes = nullptr;
    bool sharing = false;

    QCoro::Task<void> createPeer(calls::IceConfig ice) override {
        ops.append(ice.relayOnly ? QStringLiteral("createPeer relay")
                                 : QStringLiteral("createPeer"));
        // The op is logged already, so a test can see that creation began and act while it is
        // held.
        if (createGate) {
            co_await createGate->settled();
        }
        if (failCreate) {
            throw core::StateError(QStringLiteral("no engine"));
        }
        // Checked after the gate, since the link may have been closed during the wait; going on
        // would mark a closed link as connected.
        if (isClosed()) {
            throw core::StateError(QStringLiteral("closed"));
        }
        connected_ = true;
    }
    QCoro::Task<Json> createOffer(bool iceRestart) override {
        // Throws before the log, so a refused offer appears neither in `ops` nor in the numbering.
        need();
        ops.append(iceRestart ? QStringLiteral("offer restart") : QStringLiteral("offer"));
        co_return Json{{"type", "offer"}, {"sdp", "o" + std::to_string(++offers)}};
    }
    QCoro::Task<void> setIceConfig(calls::IceConfig) override {
        ops.append(QStringLiteral("setIce"));
        co_return;
    }
    QCoro::Task<void> ensureVideoTransceiver() override {
        ops.append(QStringLiteral("ensureVideo"));
        co_return;
    }
    QCoro::Task<void> setMicMuted(bool muted) override {
        // The bool is written as a number: "mute 1" or "mute 0".
        ops.append(QStringLiteral("mute %1").arg(muted));
        co_return;
    }
    QCoro::Task<void> setCameraEnabled(bool on) override {
        ops.append(QStringLiteral("camera %1").arg(on));
        co_return;
    }
    QCoro::Task<void> switchCamera() override {
        ops.append(QStringLiteral("switchCamera"));
        co_return;
    }
    QCoro::Task<bool> startScreenCapture(std::optional<QString> sourceId) override {
        ops.append(QStringLiteral("screen ") + sourceId.value_or(QStringLiteral("-")));
        if (sharing) {
            co_return false;
        }
        sharing = true;
        // True for a capture newly begun on a link without video; a second start while sharing has
        // already returned false above.
        co_return !isVideo();
    }
    QCoro::Task<void> stopScreenCapture() override {
        ops.append(QStringLiteral("screen off"));
        sharing = false;
        co_return;
    }
    bool hasLocalVideoTrack() const override { return isVideo(); }

    void fireCandidate(const char* text) {
        emitCandidate(Json{{"candidate", text}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
    }
    void fireState(calls::CallLink state) { emitLinkState(state); }
    void fireMediaLost(calls::MediaLoss loss) { emitMediaLost(loss); }

protected:
    QCoro::Task<void> setRemoteDescription(calls::SessionDescription d) override {
        need();
        ops.append(QStringLiteral("remote ") + d.type.value_or(QString()) + QLatin1Char(' ') +
                   d.sdp.value_or(QString()));
        co_return;
    }
    QCoro::Task<Json> createAnswer() override {
        ops.append(QStringLiteral("answer"));
        co_return Json{{"type", "answer"}, {"sdp", "a"}};
    }
    QCoro::Task<void> applyCandidate(calls::IceCandidate c) override {
        need();
        ops.append(QStringLiteral("candidate ") + c.candidate.value_or(QString()));
        co_return;
    }
    QCoro::Task<void> teardown() override {
        ops.append(QStringLiteral("close"));
        connected_ = false;
        if (closes) {
            ++*closes;
        }
        co_return;
    }

private:
    void need() const {
        if (!connected_) {
            throw core::StateError(QStringLiteral("not connected"));
        }
    }
    bool connected_ = false;
};

class FakeMedia final : public calls::CallMedia {
public:
    // The caller owns the links, so a pointer here turns null when its link is deleted, while the
    // entry stays.
    std::vector<QPointer<FakePeerLink>> links;
    std::exception_ptr failWith;
    std::optional<core::OneShot<>> openGate;
    std::vector<bool> speaker;
    // Copied into a link when it is opened; a later change doesn't reach links already open.
    bool failCreate = false;
    int opened = 0;
    int closes = 0;

    QCoro::Task<std::unique_ptr<calls::CallPeerLink>> openLink(bool video) override {
        if (openGate) {
            co_await openGate->settled();
        }
        // Tested after the gate, so a failure can be set while the opening is held. It stays set
        // and fails later openings too, and `opened` counts only the successes.
        if (failWith) {
            std::rethrow_exception(failWith);
        }
        auto link = std::make_unique<FakePeerLink>(video);
        link->failCreate = failCreate;
        link->closes = &closes;
        ++opened;
        links.emplace_back(link.get());
        co_return link;
    }
    QCoro::Task<void> setSpeakerphone(bool on) override {
        speaker.push_back(on);
        co_return;
    }
    // Null both before the first link and after the newest one was deleted.
    FakePeerLink* last() const { return links.empty() ? nullptr : links.back().data(); }
};

class FakeSystemUi final : public calls::CallSystemUi {
public:
    bool inApp = true;
    QStringList ops;

    bool usesInAppPrompt() const override { return inApp; }
    QCoro::Task<void> showIncoming(calls::IncomingCallInfo info) override {
        ops.append(QStringLiteral("showIncoming ") + info.call.id);
        co_return;
    }
    QCoro::Task<void> startOutgoing(calls::CallRecord call,
                                    std::optional<calls::CallPeer>) override {
        ops.append(QStringLiteral("startOutgoing ") + call.id);
        co_return;
    }
    QCoro::Task<void> setConnected(QString id) override {
        ops.append(QStringLiteral("setConnected ") + id);
        co_return;
    }
    QCoro::Task<void> setMuted(QString id, bool muted) override {
        ops.append(QStringLiteral("setMuted %1 %2").arg(id).arg(muted));
        co_return;
    }
    QCoro::Task<void> end(QString id) override {
        ops.append(QStringLiteral("end ") + id);
        co_return;
    }
    // Nothing is logged here: `ops` holds what the system UI was asked to do, not the events it
    // reports.
    void fire(const calls::CallSystemUiEvent& e) { Q_EMIT eventReported(e); }
};

}  // namespace orbelin::test
